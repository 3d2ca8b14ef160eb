# The particles' glow, the light beam's haze and the ribbons' cloth.
tarnvel_media_group(effects archive/453/Texture/particle.tga archive/453/Texture/Rays.bmp archive/453/Texture/Ribbon.tga)
