# The ground and the grass of the scene (archive 453).
tarnvel_media_group(ground
  archive/453/Data/Land.eld archive/453/Texture/Terra/Ground.jpg archive/453/Texture/Terra/Meadow.jpg
  archive/453/Texture/Terra/Black.bmp)
tarnvel_media_group(grass archive/453/Texture/Grass5.tga archive/453/shaders/grass.vsh)
