// Beeps (frequency in Hz, duration in ms).  The default sink rings the
// terminal bell and waits the duration; tests install their own sink to
// record the tones.
#pragma once

using BeepSink = void (*)(unsigned freq, unsigned ms);

void DosBeep(unsigned freq, unsigned ms);
// Replaces the sink; nullptr restores the default.  Returns the previous one.
BeepSink beep_set_sink(BeepSink sink);
