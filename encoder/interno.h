// The encoder's inner steps, exposed for its tests only; the program uses codificacao.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "encoder/tabela_ranks.h"

namespace vindrel {

// The ways to merge one piece. All must give the same tokens; the encoder picks by length.
enum class metodo_mesclagem {
    // Pieces of at most limite_mesclagem_curta bytes: up to 63 bytes, rescans every pair after each
    // merge; longer, finds the lowest pair through the lowest of each block of 16.
    curto,
    longo,  // bucket queue over ranks, offsets of 32 bits (64 bits for a piece that needs them)
    // The long method with offsets of 16 bits, for pieces shorter than 65535 bytes, falling back
    // to the wider offsets above that, as the 32-bit ones do at 4 GiB.
    longo_16_bits,
    // Windows of the short method, checked at every seam, for a piece of any length; the long
    // method when the windows give up. What the encoder uses for a piece too long for the short
    // one.
    janelas,
    // The same, with the piece cut in four parts merged on four threads and then joined, as a
    // piece of hundreds of kilobytes is.
    janelas_em_partes,
};

inline constexpr std::size_t limite_mesclagem_curta = 256;

// Byte-pair merging of one whole piece (the tokens it becomes, left to right). Throws
// std::invalid_argument for a piece the chosen method cannot take.
std::vector<rank> mesclar_pedaco(const tabela_ranks& ranks, std::string_view pedaco,
                                 metodo_mesclagem metodo);

// The number of tokens of one piece longer than limite_mesclagem_curta, as a count finds it: in
// windows, in `partes` parts (each on its own thread), each thread keeping at most `capacidade`
// tokens in memory (at least 4; a count keeps far more). Must equal the size of the merge above.
std::size_t contar_pedaco_longo(const tabela_ranks& ranks, std::string_view pedaco, unsigned partes,
                                std::size_t capacidade);

}  // namespace vindrel
