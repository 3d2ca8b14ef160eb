# The night slides and the maker's mark of archive 453.
tarnvel_media_group(slides
  archive/453/Texture/SL01.jpg archive/453/Texture/SL02.jpg archive/453/Texture/SL03.jpg
  archive/453/Texture/SL04.jpg archive/453/Texture/SL05.jpg archive/453/Texture/SL06.jpg
  archive/453/Texture/SL07.jpg archive/453/Texture/SL08.jpg archive/453/Texture/SL09.jpg
  archive/453/Texture/SL010.jpg "archive/453/Texture/KV Logo.bmp")
