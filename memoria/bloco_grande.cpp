#include "memoria/bloco_grande.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vindrel {

namespace {

constexpr std::size_t pagina_grande = std::size_t{2} << 20;

// Below this a buffer is not worth a large page of its own: it takes an ordinary allocation.
// Above it, the fault of one large page costs less than the faults of its small pages. On the
// virtual machines measured, the first write to a fresh 4 KiB page cost about 12 us and to a
// fresh 2 MiB page about 170 us (clearing it included): even a buffer of a few dozen small pages
// is better off in one large page. 64 KiB keeps the pieces and pair tables of a short text, which
// take less, out of large pages.
constexpr std::size_t menor_bloco_grande = std::size_t{64} << 10;

}  // namespace

bloco_grande::bloco_grande(std::size_t tamanho) : tamanho_(tamanho) {
#if defined(__linux__)
    if (tamanho >= menor_bloco_grande) {
        if (tamanho > static_cast<std::size_t>(-1) - pagina_grande) throw std::bad_alloc();
        const std::size_t arredondado = (tamanho + pagina_grande - 1) & ~(pagina_grande - 1);
        char* p = static_cast<char*>(::operator new (arredondado, std::align_val_t{pagina_grande}));
#if defined(MADV_HUGEPAGE)
        madvise(p, arredondado, MADV_HUGEPAGE);
#endif
        dados_ = std::unique_ptr<char[], liberar_bloco_grande>(p, {pagina_grande});
        return;
    }
#endif
    dados_ = std::unique_ptr<char[], liberar_bloco_grande>(new char[tamanho], {});
}

void liberar_bloco_grande::operator()(char* p) const noexcept {
    if (alinhamento)
        ::operator delete (p, std::align_val_t{alinhamento});
    else
        delete[] p;
}

}  // namespace vindrel
