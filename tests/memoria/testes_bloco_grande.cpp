#include "memoria/bloco_grande.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vindrel {
namespace {

// Every byte of a block, small or large, is there to be written and read back (under the
// sanitizers a block shorter than asked fails here); on Linux a block of 64 KiB or more (a file
// of a few hundred kilobytes, the pair table of a long piece) starts on a 2 MiB boundary, without
// which the system cannot give it a large page.
TEST(BlocoGrande, TodosOsBytesUtilizaveisEBlocoGrandeAlinhado) {
    for (const std::size_t tamanho :
         {std::size_t{1}, std::size_t{4096}, (std::size_t{64} << 10) - 1, std::size_t{64} << 10,
          std::size_t{500000}, std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        bloco_grande b(tamanho);
        ASSERT_EQ(b.size(), tamanho);
        for (std::size_t i = 0; i < tamanho; ++i) b.data()[i] = static_cast<char>(i * 7);
        std::size_t diferentes = 0;
        for (std::size_t i = 0; i < tamanho; ++i)
            diferentes += b.data()[i] != static_cast<char>(i * 7);
        EXPECT_EQ(diferentes, 0u) << tamanho;
#if defined(__linux__)
        if (tamanho >= std::size_t{64} << 10) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % (std::uintptr_t{2} << 20), 0u)
                << tamanho;
        }
#endif
        // Moving hands the bytes over; the moved-from block owns nothing.
        bloco_grande outro = std::move(b);
        EXPECT_EQ(outro.data()[tamanho - 1], static_cast<char>((tamanho - 1) * 7));
    }
}

}  // namespace
}  // namespace vindrel
