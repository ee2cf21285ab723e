// The three beep signals: a short alert, a rising run when a transfer batch
// is done and a falling run after a login.  Any other kind is silent.
#include "client/ui/dialogs.h"

#include "platform/beep.h"

struct BellTone {
    unsigned freq; // Hz
    unsigned ms;
};

// Each pattern ends with a zero tone.
static const BellTone bell_alert[] = {{700, 100}, {800, 100}, {0, 0}};
static const BellTone bell_transfer_done[] = {{200, 50}, {400, 50}, {600, 50}, {800, 50}, {0, 0}};
static const BellTone bell_login[] = {{800, 30}, {600, 30}, {400, 30}, {200, 30}, {0, 0}};

void Bell(int kind)
{
    const BellTone* tones;
    switch (kind) {
    case BELL_ALERT:
        tones = bell_alert;
        break;
    case BELL_TRANSFER_DONE:
        tones = bell_transfer_done;
        break;
    case BELL_LOGIN:
        tones = bell_login;
        break;
    default:
        return;
    }
    for (; tones->freq; tones++)
        DosBeep(tones->freq, tones->ms);
}
