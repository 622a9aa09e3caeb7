// The framework's error log. Text goes to the process-wide logger when one is
// installed and is dropped otherwise.
#pragma once

// Receives each formatted error text. It is called while the log's lock is
// held, so it must not call LogError itself.
class CErrorLoggerIntf {
public:
    virtual ~CErrorLoggerIntf();
    virtual void WriteErrorText(const char* text) = 0;
};

// The installed logger (null: none). Change it only through SetErrorLogger.
extern CErrorLoggerIntf* pErrorLogger_G;

// Installs the logger; null removes it. The caller keeps ownership.
void SetErrorLogger(CErrorLoggerIntf* logger);

// Formats into the log's 4096-byte buffer (longer text is cut, always
// terminated) and passes it to the logger. Without a logger it formats
// nothing. The log's lock is innermost: any other lock may be held.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The framework's error-log texts, passed to LogError as they are.
const char* const ERRLOG_CONNECT_HANDSHAKE_TIMEOUT =
    "CConnectionManager::ConnectClientObject: Client timed out waiting for server handshake string.";
const char* const ERRLOG_CONNECT_HANDSHAKE_MISMATCH =
    "CConnectionManager::ConnectClientObject: Handshake strings do not match.";
const char* const ERRLOG_WRITEFULLY_ERROR =
    "CMessagingSocket::WriteFully: Error writting to socket";
const char* const ERRLOG_READFULLY_ERROR =
    "CMessagingSocket::ReadFully: Error reading from socket.";
// Argument: the WaitForEvents result (%d).
const char* const ERRLOG_IOTHREAD_WAIT_FAILED =
    "CSocketIOThread::Run(): Timed out or an error occured in CThreadBase::WaitForEvents (error %d).  Stopping thread.";
// Argument: the event index (%d).
const char* const ERRLOG_IOTHREAD_EVENT_OUT_OF_RANGE =
    "CSocketIOThread::Run(): Event number out of range (event %d).  Stopping thread.\n";
const char* const ERRLOG_LISTEN_HANDSHAKE_WRITE_ERROR =
    "CServerListeningThread::OnNewConnection: Error writting handshake string.";
const char* const ERRLOG_LISTEN_REGISTRATION_READ_ERROR =
    "CServerListeningThread::OnNewConnection: Error reading registration message.";
// Argument: the WaitForEvents result (%d).
// With the accept's errno and the pause in ms; written once until an accept
// succeeds again.
const char* const ERRLOG_LISTEN_ACCEPT_FAILED =
    "CServerListeningThread::Run(): Accept failed (error %d).  Accepting again in %u ms.\n";
const char* const ERRLOG_LISTEN_WAIT_FAILED =
    "CServerListeningThread::Run(): Timed out or an error occured in CThreadBase::WaitForEvents (error %d).  Stopping thread.";
const char* const ERRLOG_LISTEN_SOCKET_ERROR =
    "CServerListeningThread::Run(): Socket error.  Stopping thread.";
const char* const ERRLOG_LISTEN_UNKNOWN_EVENT =
    "CServerListeningThread: Unknown event.  Stopping thread.";
// Argument: what the exception says (%s).
const char* const ERRLOG_QUEUE_HANDLER_EXCEPTION =
    "CIncomingMessageQueue::Run(): A message handler threw: %s";
// Argument: the bytes still unsent (%llu).
const char* const ERRLOG_SEND_ROOM_TIMEOUT =
    "CConnectedObjectBase::TransmitMessage: Message not sent: %llu bytes of earlier messages were still unsent when "
    "the connection time-out ended the wait for room.";
// A blocking request whose wait event could not be made (no descriptor
// left): it is never sent and its caller gets no response.
const char* const ERRLOG_REQUEST_NO_WAIT_EVENT =
    "CBlockingRequestMessageBase: No wait event could be made for the request; it is not sent.";
// Arguments: the error code (%d) and the description (%s).
const char* const ERRLOG_EXCEPTION_TRACE =
    "Exception (Error code = %d) : %s\n";
