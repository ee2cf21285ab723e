// The data connections' shared state: the event semaphores of the hand-over
// between the main thread and the data thread, the byte counter and clock
// of the transfer that runs, the data port and address, and the skip and
// stop flags of S and Q.  The parts live beside this file: the data
// handlers (data_handlers.cpp), PORT / PASV (data_commands.cpp), opening the
// data socket (data_socket.cpp), its TLS (data_tls.cpp), the Receiver and
// Sender (data_movers.cpp), starting, waiting for and ending the data thread
// (data_thread.cpp), and the main thread's watch over a transfer
// (transfer_watch.cpp).
#include "client/ftp/data.h"

EventSem DataReadySem;
EventSem DataDoneSem;
EventSem PreliminarySem;
int DataPort = 0;
sockaddr_storage ServerDataAddress{};
std::atomic<uint64_t> BytesMoved{0};
std::atomic<uint32_t> TransferStart{0};
std::atomic<int> SkipFile{0};
std::atomic<int> StopBatch{0};
