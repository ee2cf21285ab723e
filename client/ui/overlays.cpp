// The open layers over the shown screen and the repaint after a size
// change.  Only the main thread opens layers and repaints; a layer opened
// deeper than the table holds is not drawn again (it is still closed in
// order).
#include "client/ui/overlays.h"

#include "client/base/screen_state.h"
#include "client/ui/dialogs.h"

namespace {

enum { LAYER_MAX = 16, STANDING_TEXT_SIZE = 8192 };

struct Layer {
    void (*draw)(void*);
    void* state;
};
Layer layers[LAYER_MAX];
int layer_count = 0; // may pass LAYER_MAX

} // namespace

void ui_overlay_open(void (*draw)(void*), void* state)
{
    if (layer_count < LAYER_MAX)
        layers[layer_count] = Layer{draw, state};
    layer_count++;
}

void ui_overlay_close()
{
    if (layer_count > 0)
        layer_count--;
}

void ui_repaint()
{
    static char standing[STANDING_TEXT_SIZE];
    bool box = statusbox_standing(standing, sizeof standing);
    redraw_screen(REFRESH_ALL);
    if (box)
        StatusBox("%s", standing);
    int n = layer_count < LAYER_MAX ? layer_count : LAYER_MAX;
    for (int i = 0; i < n; i++)
        layers[i].draw(layers[i].state);
}
