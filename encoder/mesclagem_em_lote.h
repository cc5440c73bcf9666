// Byte-pair merging of many short parts at once, side by side: in the lanes of AVX-512 registers
// on the processors that have it, else eight at a time with plain loads and stores (the count uses
// it for the parts of a long piece of ASCII and for the pieces its cache does not know).
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/tabela_ranks.h"

namespace vindrel {

// The longest part merged in a batch: a part's byte offsets and its end fit in 256 bits.
inline constexpr std::size_t maior_parte_em_lote = 255;

struct parte_de_lote {
    const unsigned char* inicio;
    std::uint32_t tamanho;  // 1 to maior_parte_em_lote
};

// Whether the count merges in batches (it does unless a test forbade it).
bool lote_disponivel() noexcept;

// Whether the batches are merged in AVX-512 registers: batches and AVX-512 are allowed, and the
// processor (and its system) has them.
bool avx512_disponivel() noexcept;

// For tests: forbid (false) or allow again (true, the default) the batch merge, so that the
// count's other path is checked; and its AVX-512 kernel, so that the other one is checked on a
// processor that has it. Not to be called during a count.
void permitir_lote(bool permitido) noexcept;
void permitir_avx512(bool permitido) noexcept;

// The sum of the token counts of the parts, each merged on its own exactly as mesclar_curto
// would. Only where lote_disponivel().
std::size_t contar_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                           std::size_t quantas);

// The same, with the count of each part in contagens[0..quantas).
void contar_cada_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                         std::size_t quantas, std::uint32_t* contagens);

// Parts waiting to be merged in batches, apart by the width of the lanes they take (up to 63,
// 127 and 255 bytes), each width until it has a batch of its own. A batch of parts of all widths
// is merged a width at a time, and left the few wide ones of each batch to merge nearly alone:
// with o200k_base, random letters made parts of 128 bytes and more that merged six to a step of
// the sixteen lanes, not fourteen, and each step costs nearly the same however many lanes work.
// Apart, eight megabytes of such letters counted 1.03 (cl100k_base) and 1.07 (o200k_base) times
// as fast on two cores (measured, whole process; one megabyte, cut into shorter runs, less).
class lotes_por_largura {
public:
    static constexpr std::size_t tamanho_lote = 256;

    explicit lotes_por_largura(const tabela_ranks& ranks) noexcept : ranks_(ranks) {}

    // Keeps a part of 1 to maior_parte_em_lote bytes; returns the count of the batch that it
    // completes, if it does (else 0).
    std::size_t guardar(parte_de_lote parte) {
        const int l = parte.tamanho < 64 ? 0 : parte.tamanho < 128 ? 1 : 2;
        lotes_[l][guardadas_[l]++] = parte;
        return guardadas_[l] == tamanho_lote ? concluir(l) : 0;
    }

    // The count of all the parts still kept (then none is).
    std::size_t concluir() { return concluir(0) + concluir(1) + concluir(2); }

private:
    std::size_t concluir(int l) {
        if (guardadas_[l] == 0) return 0;
        const std::size_t contagem = contar_em_lote(ranks_, lotes_[l], guardadas_[l]);
        guardadas_[l] = 0;
        return contagem;
    }

    const tabela_ranks& ranks_;
    std::size_t guardadas_[3] = {};
    parte_de_lote lotes_[3][tamanho_lote];
};

}  // namespace vindrel
