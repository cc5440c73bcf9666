// The program's icon, drawn at run time: a white "V" on a rounded blue square with a vertical
// gradient, as the Windows build's .ico shows it. No file is read.
#pragma once

#include <wx/iconbndl.h>

namespace vindrel {

// The sizes a desktop asks for, in pixels.
inline constexpr int tamanhos_icone[] = {16, 24, 32, 48, 64, 128, 256};

// The icon in every size of tamanhos_icone.
wxIconBundle desenhar_icones();

}  // namespace vindrel
