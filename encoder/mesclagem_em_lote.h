// Byte-pair merging of many short parts at once, one per lane of AVX-512 registers, for the
// processors that have it (the count uses it, when they do, for the parts of a long piece of ASCII
// and for the pieces its cache does not know).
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

// Whether this processor (and its system) can merge in batches, and it is allowed.
bool lote_disponivel() noexcept;

// For tests: forbids (false) or allows again (true, the default) the batch merge, so that the
// count's other path is checked on a processor that has it. Not to be called during a count.
void permitir_lote(bool permitido) noexcept;

// The sum of the token counts of the parts, each merged on its own exactly as mesclar_curto
// would. Only where lote_disponivel().
std::size_t contar_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                           std::size_t quantas);

// The same, with the count of each part in contagens[0..quantas).
void contar_cada_em_lote(const tabela_ranks& ranks, const parte_de_lote* partes,
                         std::size_t quantas, std::uint32_t* contagens);

}  // namespace vindrel
