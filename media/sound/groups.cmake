# The sounds (resource type "SOUND"): the music, the night ambience and the
# animals' cues, Ogg Vorbis at 44.1 kHz.
tarnvel_media_group(sound_music music_intro.ogg music_loop.ogg)
tarnvel_media_group(sound_night night_ambience.ogg)
tarnvel_media_group(sound_animals
  crow_arrival.ogg crow_caw.ogg crow_takeoff.ogg horse_snort.ogg horse_stamp.ogg horse_whinny.ogg)
