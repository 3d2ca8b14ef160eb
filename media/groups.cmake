# Each generator group and the files it writes (paths below the media output folder).
# Members of the media archives (resource type "MediaData") are files like any
# other: a group writes archive/<id>/<path in archive> (452 the clock digits,
# stored; 453 the scene media, compressed) and lists it here, and the build packs
# every listed file below archive/<id>/ into media_<id>.rar with folder entries
# for its folders. Paths use '/'; inside the archive they become '\'.
tarnvel_media_group(defaults def_settings.txt)
tarnvel_media_group(dialog_pictures preview.bmp config_picture.bmp about_picture.bmp saver.ico)
tarnvel_media_group(localisation localisation.txt)
tarnvel_media_group(loading_screen loading_background.jpg loading_corner.tga loading_corner_bl.tga loading_corner_tl.tga loading_corner_tr.tga)
tarnvel_media_group(models_props
  archive/453/Meshes/tarnvel.EMD archive/453/Meshes/ribbon.EMD archive/453/Meshes/spotlight.EMD
  archive/453/Meshes/sphere.EMD archive/453/Texture/Blade1_01.jpg archive/453/Texture/Bolt.jpg
  archive/453/Texture/handle1_01.jpg archive/453/Texture/handle2_01.jpg archive/453/Texture/handle3_01.jpg
  archive/453/Texture/SpotLight.tga)
tarnvel_media_group(models_horse
  archive/453/Meshes/horse.EMD archive/453/Meshes/horse.ESA archive/453/Meshes/horse_loop.ESA
  archive/453/Meshes/horse_tail.ESA archive/453/Meshes/horse_leg.ESA archive/453/Meshes/horse_head.ESA
  archive/453/Meshes/horse_tailhl_in.ESA archive/453/Meshes/horse_tailhl_loop.ESA
  archive/453/Meshes/horse_tailhl_out.ESA archive/453/Texture/Horse1_01.jpg)
tarnvel_media_group(digits
  archive/452/Digits/digit_0.jpg archive/452/Digits/digit_1.jpg archive/452/Digits/digit_2.jpg archive/452/Digits/digit_3.jpg archive/452/Digits/digit_4.jpg
  archive/452/Digits/digit_5.jpg archive/452/Digits/digit_6.jpg archive/452/Digits/digit_7.jpg archive/452/Digits/digit_8.jpg archive/452/Digits/digit_9.jpg
  archive/452/Digits/digit_A.jpg archive/452/Digits/digit_ddot.jpg archive/452/Digits/digit_dot.jpg archive/452/Digits/digit_M.jpg archive/452/Digits/digit_P.jpg)
tarnvel_media_group(models_crows
  archive/453/Meshes/crow.EMD archive/453/Meshes/crow.ESA archive/453/Meshes/crow1.ESA
  archive/453/Meshes/crow2.ESA archive/453/Meshes/crow3.ESA archive/453/Meshes/crow4.ESA
  archive/453/Meshes/crow5.ESA archive/453/Meshes/crow6.ESA archive/453/Texture/Crow1_01.tga)
tarnvel_media_group(models_oak archive/453/Meshes/oak.EMD archive/453/Texture/earth_three.jpg)

# Folders with media of their own list their groups in <folder>/groups.cmake.
file(GLOB area_groups ${CMAKE_CURRENT_LIST_DIR}/*/groups.cmake)
list(SORT area_groups)
foreach(g ${area_groups})
  include(${g})
endforeach()
