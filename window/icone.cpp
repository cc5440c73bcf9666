/*
 * Draws the shapes anew at each size in tamanhos_icone, rather than shrinking one picture, and
 * passes each result from image to bitmap to icon into the bundle.
 */
#include "window/icone.h"

#include <wx/bitmap.h>
#include <wx/graphics.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <algorithm>
#include <memory>

namespace vindrel {

namespace {

// Drawn on a 256-pixel grid, scaled to the size asked for.
wxIcon desenhar_icone(int lado) {
    wxImage imagem(lado, lado);
    imagem.InitAlpha();
    // InitAlpha leaves the image opaque; zero alpha keeps the corners outside the rounded square
    // transparent.
    std::fill_n(imagem.GetAlpha(), lado * lado, 0);
    {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(imagem));
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        const double escala = lado / 256.0;
        // For lado 16 the factor is 0.0625, so the 34-unit stroke below is about 2 pixels wide.
        gc->Scale(escala, escala);

        gc->SetPen(wxNullPen);
        gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, 256, wxColour(0x3d, 0x7b, 0xf0),
                                                   wxColour(0x1a, 0x3f, 0x9e)));
        gc->DrawRoundedRectangle(8, 8, 240, 240, 56);

        wxGraphicsPenInfo traco(*wxWHITE);
        traco.Width(34).Cap(wxCAP_ROUND).Join(wxJOIN_ROUND);
        gc->SetPen(gc->CreatePen(traco));
        wxGraphicsPath v = gc->CreatePath();
        v.MoveToPoint(72, 68);
        v.AddLineToPoint(128, 184);
        v.AddLineToPoint(184, 68);
        gc->StrokePath(v);
    }  // the drawing reaches the image when the context ends
    wxIcon icone;
    // Stays after the block: the bitmap takes the pixels the image holds now.
    icone.CopyFromBitmap(wxBitmap(imagem));
    return icone;
}

}  // namespace

wxIconBundle desenhar_icones() {
    wxIconBundle icones;
    for (int lado : tamanhos_icone) icones.AddIcon(desenhar_icone(lado));
    return icones;
}

}  // namespace vindrel
