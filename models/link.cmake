# Libraries the models link (win tree).
target_link_libraries(tarnvel_models PUBLIC tarnvel_framework)
