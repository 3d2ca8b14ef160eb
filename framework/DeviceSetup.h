// Helpers of device creation.
#pragma once
#include <windows.h>
#include <d3d8.h>

// Red, green and blue ramps of the gamma setting (percent).
void BuildGammaRamp(int gammaPercent, D3DGAMMARAMP* ramp);
// Hardware vertex processing when DevCaps has D3DDEVCAPS_TLVERTEXSYSTEMMEMORY and
// the device runs vertex shaders 1.0; software otherwise.
DWORD VertexProcessingFor(const D3DCAPS8& caps);
// The back-buffer format used with the desktop's settings (24-bit becomes R5G6B5).
D3DFORMAT DesktopBackBufferFormat(D3DFORMAT desktop);
// The projection of the default device states.
const D3DMATRIX& DefaultProjection();
