// The client's entry point: start-up, then one endless key loop.  The
// process ends only through an exit call (the quit command, a fatal error
// or a start-up failure).
#include "client/app/keep_alive.h"
#include "client/app/startup.h"

int main(int argc, char** argv)
{
    startup(argc, argv);
    for (;;)
        dispatch_key(wait_for_command_key());
}
