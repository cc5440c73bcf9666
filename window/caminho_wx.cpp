#include "window/caminho_wx.h"

namespace vindrel {

// Windows names files in UTF-16, which is what the toolkit keeps. Elsewhere a file name is bytes,
// and the toolkit turns the name back into the bytes it got from the system.
std::filesystem::path caminho_de(const wxString& caminho) {
#ifdef _WIN32
    return std::filesystem::path(caminho.ToStdWstring());
#else
    const wxCharBuffer bytes = caminho.fn_str();
    return std::filesystem::path(std::string(bytes.data(), bytes.length()));
#endif
}

}  // namespace vindrel
