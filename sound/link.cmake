# Libraries the sound system links (win tree): the interface declarations of the
# audio library (bound at run time, never linked).
target_link_libraries(tarnvel_sound PUBLIC tarnvel_audio_api)
