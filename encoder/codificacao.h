// One byte-pair encoding: its rank table, its split pattern, and the two operations on a text.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "encoder/pretokenizador.h"
#include "encoder/tabela_ranks.h"

namespace vindrel {

class equipe_contagem;

// What one thread keeps between the counts of the slices of one text: the counts of the pieces it
// has merged and the ranks of the pairs it has looked up. A book repeats its words from the first
// page to the last, so a thread that counts many slices keeps learning instead of starting over
// with each. It points into the text: use it for slices of one text, while that text lives (or
// call esquecer_texto() before another), and on one thread at a time.
class memoria_contagem {
public:
    // tamanho_texto: the whole text's size, which sizes the caches.
    explicit memoria_contagem(std::size_t tamanho_texto);
    ~memoria_contagem();
    memoria_contagem(const memoria_contagem&) = delete;
    memoria_contagem& operator=(const memoria_contagem&) = delete;

    // Forgets what points into the text, keeping the rest, so that the memory serves for another
    // text: the counts of pieces kept by their bytes hold for any text.
    void esquecer_texto() noexcept;

    // Whether its tables are as large as a text of tamanho_texto bytes would have them (they stop
    // growing at a size far below that of a large text).
    bool serve_para(std::size_t tamanho_texto) const noexcept;

    // The team whose round this thread counts in (nullptr: none): a long piece is then counted on
    // its helpers that have nothing else to do (equipe_contagem::ajudar), not on threads of its
    // own.
    void usar_equipe(equipe_contagem* equipe) noexcept;

private:
    friend class codificacao;
    struct dados;
    std::unique_ptr<dados> dados_;
    std::size_t tamanho_texto_;
};

// From this size on, a text is counted over the copy of the rank table in large pages. Counted by
// vindrel-contar on one thread, a Portuguese file of 64 KB took 1.2 times less time with
// o200k_base, one of 128 KB 1.09 (cl100k_base) to 1.19 (o200k_base) times less, and one of 1.3 MB
// on one core 1.1 times less, the copy included.
inline constexpr std::size_t limiar_tabela_copiada = std::size_t{64} << 10;

class codificacao {
public:
    codificacao(std::string_view nome, const tabela_ranks& ranks, padrao_pedacos padrao);

    std::string_view nome() const noexcept { return nome_; }
    const tabela_ranks& ranks() const noexcept { return ranks_; }
    padrao_pedacos padrao() const noexcept { return padrao_; }

    // Number of tokens of a UTF-8 text. Keeps no token ids. Throws erro_utf8 for invalid UTF-8.
    // Text that spells a special token ("<|endoftext|>") is ordinary text here. A large text is
    // counted on every hardware thread (see contagem_paralela.h), with the same result.
    std::size_t contar(std::string_view texto) const;

    // The same count for a text the caller knows is valid UTF-8 (it is not checked again). Safe to
    // call from several threads at once, on the same or on different texts.
    std::size_t contar_utf8_valido(std::string_view texto) const;

    // The same, remembering what it learns in `memoria` for the next slice of the same text.
    std::size_t contar_utf8_valido(std::string_view texto, memoria_contagem& memoria) const;

    // This encoding over its rank table in large pages (tabela_ranks::em_paginas_grandes) for a
    // text of `tamanho` bytes from limiar_tabela_copiada on, else over the table where it is: a
    // shorter text touches too few of the table's pages for the copy to pay. Counts the same.
    codificacao para_texto_de(std::size_t tamanho) const;

    // The token ids of a UTF-8 text, same rules as contar().
    std::vector<rank> codificar(std::string_view texto) const;

private:
    std::string_view nome_;
    const tabela_ranks& ranks_;
    padrao_pedacos padrao_;
};

}  // namespace vindrel
