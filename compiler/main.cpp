// qarv-opt <qarv.ini> <qarv.bin>: compiles the settings text.
#include "compiler/compile.h"

int main(int argc, char** argv)
{
    return qarv_opt_run(argc, argv);
}
