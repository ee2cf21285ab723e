// The walk over marked entries (see batch.h).
#include "client/fileops/batch.h"


BatchResult batch_walk(Vfs& s, DirList* list, int options, BatchStep step, void* context)
{
    BatchResult r{0, 0, false, false};
    if (!list)
        return r;
    // Taken before the first step: if a step loses the session and connects again, connected() is
    // true, but the changed number still shows the listings were released.
    const uint32_t generation = dir_table_generation;
    for (int32_t i = 0; i < list->count; i++) {
        if (list->entries[i].flags & ENTRY_MARKED) {
            OwnedEntry entry;
            own_entry(&entry, &list->entries[i]);
            int rc = step(&entry.entry, context);
            r.tried++;
            if (rc == 0)
                r.done++;
            if (generation != dir_table_generation || !s.connected()) {
                r.lost = true; // list (and entry) may be gone: touch neither
                return r;
            }
            // Done before the stop test, so the entry whose step set StopBatch loses its mark too.
            if (options & BATCH_CLEAR_MARK)
                list->entries[i].flags &= ~(uint32_t)ENTRY_MARKED;
        }
        // Unmarked entries reach this as well: with StopBatch already set, an unmarked first entry
        // ends the walk with tried 0.
        if ((options & BATCH_OBEY_STOP) && s.counters().StopBatch) {
            r.stopped = true;
            return r;
        }
    }
    return r;
}
