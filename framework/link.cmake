# Libraries the framework links (win tree).
target_link_libraries(tarnvel_framework PUBLIC d3d8 user32 gdi32 advapi32 comctl32 shell32 winmm)
foreach(lib tarnvel_d3dx8 tarnvel_rar)
  if(TARGET ${lib})
    target_link_libraries(tarnvel_framework PUBLIC ${lib})
  endif()
endforeach()
