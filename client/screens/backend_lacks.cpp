// The comments of commands that a back end cannot carry out.
#include "client/screens/backend_lacks.h"

#include <cctype>
#include <cstdio>

#include "client/base/control_store.h"
#include "platform/cp850.h"

// Builds an upper-case copy of the side's scheme, then puts the one comment chosen by what in the
// control window; a value outside the four cases writes nothing.
void backend_lacks(Vfs& side, BackendLack what)
{
    // The protocol as users write it: "SFTP".
    char name[16];
    std::size_t n = 0;
    // Stopping at n + 1 keeps a byte for the NUL, so a scheme is cut after 15 characters; the cast
    // is needed because toupper is undefined for negative char values.
    for (const char* p = side.scheme(); *p && n + 1 < sizeof name; p++)
        name[n++] = (char)std::toupper((unsigned char)*p);
    name[n] = 0;
    switch (what) {
    case LACKS_TEXT_MODE:
        control_message("[-]%s har inget textläge; filerna överförs som de är"_cp, name);
        break;
    case LACKS_RAW_COMMANDS:
        control_message("[-]%s har inga kommandon att skicka ordagrant"_cp, name);
        break;
    case LACKS_LISTING_MODES:
        control_message("[-]%s har bara en sorts kataloglistning"_cp, name);
        break;
    case LACKS_PERMISSIONS:
        control_message("[-]%s kan inte ändra filernas rättigheter"_cp, name);
        break;
    }
}
