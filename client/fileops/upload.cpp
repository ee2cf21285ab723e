// Uploading one local file from the current local directory under its own
// name.  Like a download, an upload is a success only when the whole file
// was read, the data went out to their end and the server's final reply is
// of class 2; otherwise a "[-]" comment says why and no log line is written.
#include <fcntl.h>
#include <unistd.h>

#include "client/ftp/data.h"
#include "client/ftp/engine_hooks.h"
#include "client/fileops/file_ops.h"
#include "client/ftp/session.h"
#include "client/ftp/handover.h"
#include "client/fileops/file_steps.h"

static int show_status_screen(void*)
{
    engine_show_transfer_screen();
    return 0;
}

int upload_file(FtpSession& s, const FileEntry* e)
{
    FileJob job;
    if (!file_job_begin(s, &job, e))
        return -1;
    const FileEntry& entry = job.own.entry;
    int fd = open_regular_file(entry.name, O_RDONLY);
    if (fd < 0)
        return -1;
    TransferBlock block{};
    block.handler = file_source;
    block.handle = fd;
    block.progress = 0;
    block.expected = entry.size;
    block.text_mode = s.ServerType == TYPE_ASCII;
    TransferPlan plan{};
    plan.receiver = false;
    plan.verb = "STOR ";
    plan.arg = entry.name;
    plan.block = &block;
    plan.monitor = true;
    plan.before_command = show_status_screen;
    TransferOutcome out = transfer_run(s, &plan);
    close(fd);

    int rc = transfer_verdict(s, &out, &block, entry.name, false);
    if (rc == 0)
        log_file_transfer(s, '+', &entry, job.remote_path);
    return rc;
}
