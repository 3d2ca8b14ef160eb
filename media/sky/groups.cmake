# The sky box's faces, the environment cube map and the corona; the billboard
# trees, their list and their vertex shader.
tarnvel_media_group(sky
  archive/453/Texture/dovezarize_dn.jpg archive/453/Texture/dovezarize_up.jpg
  archive/453/Texture/dovezarize_ft.jpg archive/453/Texture/dovezarize_lf.jpg
  archive/453/Texture/dovezarize_rt.jpg archive/453/Texture/dovezarize_bk.jpg
  archive/453/Texture/Env_cubemap.dds archive/453/Texture/corona.tga)
tarnvel_media_group(trees
  archive/453/Texture/tree00.tga archive/453/Texture/tree01.tga archive/453/shaders/BillBoard.vsh)
tarnvel_media_group(forest archive/453/Data/Billboard.ebl)
