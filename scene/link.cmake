# Libraries the scene links (win tree).
target_link_libraries(tarnvel_scene PUBLIC tarnvel_models tarnvel_sound tarnvel_framework)
