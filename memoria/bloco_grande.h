// A buffer for text or tables of tens of kilobytes and more.
//
// Memory the program never touched costs a fault on the first write to each of its 4 KiB pages,
// and on a virtual machine such a fault can cost more than counting the page's text: reading a
// 4 MB file into fresh memory took longer than counting it on one core. A 2 MiB page costs one
// fault. So a buffer of 64 KiB or more starts on a 2 MiB boundary, its size is rounded up to whole
// 2 MiB (the rounding is never written, so it takes no memory), and on Linux the system is asked to
// back it with large pages. That is only a hint: where there are none to give, the buffer has
// ordinary pages and works the same. The contents are not zeroed.
#pragma once

#include <cstddef>
#include <memory>

namespace vindrel {

struct liberar_bloco_grande {
    std::size_t alinhamento = 0;  // 0: allocated by new[]
    void operator()(char* p) const noexcept;
};

class bloco_grande {
public:
    bloco_grande() = default;
    // Throws std::bad_alloc.
    explicit bloco_grande(std::size_t tamanho);

    char* data() const noexcept { return dados_.get(); }
    std::size_t size() const noexcept { return tamanho_; }

private:
    std::unique_ptr<char[], liberar_bloco_grande> dados_;
    std::size_t tamanho_ = 0;
};

}  // namespace vindrel
