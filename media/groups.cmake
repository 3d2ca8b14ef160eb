# Each generator group and the files it writes (paths below the media output folder).
tarnvel_media_group(defaults def_settings.txt)
