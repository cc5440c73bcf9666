// The path the file dialog gives, as a path the standard library can open.
#pragma once

#include <wx/string.h>

#include <filesystem>

namespace vindrel {

std::filesystem::path caminho_de(const wxString& caminho);

}  // namespace vindrel
