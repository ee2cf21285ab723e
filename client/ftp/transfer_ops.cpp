// Placeholders for the transfer and view operations until the transfer
// engine provides them: each does nothing and reports failure, so the panel
// commands that call them consume their key and change nothing.
#include "client/ftp/file_ops.h"

int download_current()
{
    return -1;
}

int download_marked()
{
    return -1;
}

int upload_current()
{
    return -1;
}

int upload_marked()
{
    return -1;
}

int view_remote_file()
{
    return -1;
}

int view_remote_external()
{
    return -1;
}

int view_local_file()
{
    return -1;
}
