# The camera tracks (archive 453).
tarnvel_media_group(camera_tracks archive/453/Data/Cam_Tracks.evd)
