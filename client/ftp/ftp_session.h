// One FTP session: everything the engine keeps about one server connection
// (the login, the control connection with its reply reader and TLS link,
// the data connection with its thread, the watch over a transfer), so that
// several sessions can exist at once.  Every protocol function takes the
// session it works on.
//
// Threads: the main thread writes every field except those marked "data
// thread"; the data thread of a session touches only its session's data
// fields, through atomics, the semaphores and the locked socket slots and
// comment queue.  Fields the main thread fills before it starts the data
// thread (and does not change while it runs) are read by it without a lock:
// the thread start orders them.
//
// Process-wide, not per session: the reply and data-open time limits that
// tests set (set_reply_timeouts, set_data_open_timeout), the listing limit
// (set_listing_limit), the directory cache of client/records, the TLS client
// context (SSL_CTX) of tls.cpp, and the settings.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/socket.h>
#include <thread>

#include "client/ftp/features.h"
#include "client/ftp/tls.h"
#include "client/vfs/vfs.h"
#include "platform/sem.h"

enum { SYS_UNKNOWN = 0, SYS_UNIX = 1, SYS_OS2 = 2, SYS_WINNT = 3, SYS_WFTPD = 4 };
enum { TYPE_BINARY = 1, TYPE_ASCII = 2 };

enum {
    SESSION_HOST_SIZE = VFS_HOST_SIZE,
    SESSION_FIELD_SIZE = VFS_FIELD_SIZE,
    SYSTEM_TEXT_SIZE = 512,
};

enum { COMMAND_BUFFER_SIZE = VFS_COMMAND_SIZE, REPLY_BUFFER_SIZE = 8192, REFUSAL_SIZE = 512 };

struct TransferBlock;

// Who logs in where.  Main thread.  The password is wiped once the login is
// over; the firewall password stays for the session record's later logins
// through the proxy (it is asked once).
struct SessionLogin {
    char SessionHost[SESSION_HOST_SIZE] = "";
    char SessionUser[SESSION_FIELD_SIZE] = "";
    char SessionPassword[SESSION_FIELD_SIZE] = "";
    char SessionAccount[SESSION_FIELD_SIZE] = "";
    char SessionStartDir[SESSION_FIELD_SIZE] = "";   // CWD after the login ("" none)
    char FirewallUser[SESSION_FIELD_SIZE] = "";
    char FirewallPassword[SESSION_FIELD_SIZE] = "";
    int SessionPort = 0;                             // the port of the last login
};

// What the session knows about the server.  Main thread.
struct SessionState {
    int Connected = 0;                     // 1 once logged in
    int PasvMode = 0;                      // 1: passive data connections
    int SystemType = SYS_UNKNOWN;          // from the SYST reply
    char SystemText[SYSTEM_TEXT_SIZE] = "";// the SYST reply line
    int WantedType = TYPE_BINARY;          // the type the user chose for transfers
    int ServerType = TYPE_BINARY;          // the type last set with TYPE
    // Learnt about listing on this server: flagged NLST gives bare names
    // (LIST is used instead); the user was told its system is unknown.
    bool plain_list = false;
    bool unknown_system_told = false;
    // What the server's FEAT listed, asked once a connection (forgotten
    // with the connection), and that it refused MLSD this session (its
    // listings then come as they do from a server without it).
    ServerFeatures features;
    bool mlsd_refused = false;
    // The user answered a question of the last login with Esc.
    bool login_declined = false;
};

// The control connection's reply reader.  Main thread.
struct ReplyReader {
    // What came from the connection and was not yet cut into lines: bytes
    // [start, end) of input.  Refilled only once it is empty, so a reply's
    // lines never wait behind a full buffer.  eof: the stream ended behind
    // them.
    enum { INPUT_SIZE = 4096 };
    char input[INPUT_SIZE];
    std::size_t start = 0;
    std::size_t end = 0;
    bool eof = false;
    bool exact = false;        // reading the reply to AUTH TLS (see reply_input_exact)
    // The byte that ended the last line read (CR or LF).  A CR leaves its
    // LF behind, where the next line skips it; before a TLS handshake it
    // must be taken out (see take_line_end).
    char last_line_end = 0;
    // The abort flag the reply wait watches (nullptr: none).
    const std::atomic<int>* watched_flag = nullptr;
    // The reply being read: when it began, and when the user asked to
    // abort during it.  Its limits count for the whole reply.
    uint32_t reply_start = 0;
    bool flagged = false;
    uint32_t flagged_at = 0;
    uint32_t break_looked = 0; // when the break key was last looked for
};

// The control connection.  Main thread.
struct ControlLink {
    int ControlSocket = -1;                 // -1 when there is no control connection
    sockaddr_storage ServerAddress{};       // where the control connection went (IPv4 or IPv6, with the port)
    uint32_t LocalAddress = 0;              // network byte order; announced in PORT when the socket cannot say
    char CommandBuffer[COMMAND_BUFFER_SIZE] = "";
    char ReplyBuffer[REPLY_BUFFER_SIZE] = "";
    // The last line of the last reply of class 4 or 5 (cut to fit), kept
    // past the replies that follow it (a QUIT after a refused login), so
    // that the words of a refusal can be told.  Whoever asks empties it.
    char last_refusal[REFUSAL_SIZE] = "";
    int DataProtection = 0;                 // 1 once PROT P was accepted
    TlsLink tls;                            // the control connection's TLS, once AUTH TLS made one
    char tls_peer[SESSION_HOST_SIZE] = "";  // the name its certificate was checked against
    bool break_taken = false;               // the break key has ended this connection's wait
    uint32_t last_command_ms = 0;           // clock value of the last command sent (idle time)
    ReplyReader reader;
};

// The data thread's own machinery.
struct DataThreadState {
    std::thread thread;                     // main thread starts and joins it
    // The thread's listening and connected sockets and the stop, under
    // lock: the data thread registers and closes them, the main thread
    // shuts them down to stop it.
    std::mutex lock;
    int listen_fd = -1;
    int conn_fd = -1;
    bool stop = false;
    std::atomic<bool> open_timed_out{false};// data thread: the connection did not open in time
    // data thread: the connection could not be opened at all (refused, timed
    // out, from nowhere the server is), so that a server's success reply after
    // it is not taken for a transfer.
    std::atomic<bool> open_failed{false};
    std::atomic<bool> counting{false};      // data thread: the data flow and BytesMoved counts them
    // TLS of the data connection, set by the main thread before the start.
    bool tls_wanted = false;
    ssl_session_st* tls_session = nullptr;  // the control connection's session to resume
    char tls_name[SESSION_HOST_SIZE] = "";  // the name to check the certificate against
    std::atomic<bool> tls_broken{false};    // data thread: the connection was not protected as agreed
    // Comments for the control window: queued by the data thread under
    // comment_lock, appended by the main thread.
    enum { COMMENT_QUEUE = 8, COMMENT_SIZE = 512 };
    std::mutex comment_lock;
    char comments[COMMENT_QUEUE][COMMENT_SIZE];
    int comment_count = 0;
};

// The data connection and the hand-over between the main and data threads.
// Its counters and flags are the back end's TransferCounters (vfs.h): the
// data thread counts BytesMoved and sets TransferStart, the main thread sets
// SkipFile (S or Q) and StopBatch (Q).
struct DataLink : TransferCounters {
    EventSem DataReadySem;   // data thread: listening (active) or given up early
    EventSem DataDoneSem;    // data thread: ended
    // Posted by the reply reader (main thread) when a reply of class 1
    // arrives; reset when a data thread starts.  The Sender sends no byte
    // before it: a server that opens the active data connection as soon as
    // it reads PORT would otherwise get the file before the STOR and lose it.
    EventSem PreliminarySem;
    // Host byte order.  Passive: main thread, before the thread starts;
    // active: the data thread, before it posts DataReadySem.
    int DataPort = 0;
    sockaddr_storage ServerDataAddress{};   // main thread: passive mode's data address
    DataThreadState data;
};

// The main thread's watch over a transfer (transfer_watch.cpp).  Main thread.
struct TransferWatchState {
    bool active = false;
    bool keys = false;        // S, Q and Space served, redraws due
    bool data_phase = false;  // S and Q send the abort
    TransferBlock* block = nullptr;
    bool progress_shown = false;
    uint64_t progress_at = 0; // the count the box shows
    uint32_t last_redraw = 0;
    bool abort_reply_owed = false; // ABOR sent, its first reply not read
};

struct FtpSession : SessionLogin, SessionState, ControlLink, DataLink {
    TransferWatchState watch;

    FtpSession() = default;
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;
    // Stops and joins a data thread still running and closes what is open,
    // saying nothing (a session of a test, or of a parallel transfer).
    ~FtpSession();
};

// The one interactive session: the one the panels, the control window, the
// bookmarks and start-up show and drive.  The engine itself never uses it;
// it works on the session it is given.
FtpSession& panel_session();
