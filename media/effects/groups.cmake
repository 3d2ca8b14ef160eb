# The particles' glow and the light beam's streaks.
tarnvel_media_group(effects archive/453/Texture/particle.tga archive/453/Texture/Rays.bmp)
