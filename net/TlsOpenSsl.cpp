// OpenSSL side of the TLS seam (native build), with the same checks as the Schannel side: a
// chain to a trusted root, the host name or IP address, TLS 1.2 at least. OpenSSL works on two
// memory BIOs and the records move through the socket seam's waits, so a raised waker ends any
// of them, as on Windows.
#include "net/Tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tolvane {

namespace {

// One read from the socket: room for the largest record and its header.
constexpr int kRawRun = 16 * 1024 + 512;

std::mutex g_rootsLock;
std::string g_rootsFile; // empty: the system's roots

std::string RootsFile() {
    std::lock_guard<std::mutex> hold(g_rootsLock);
    return g_rootsFile;
}

// A literal address (IPv4 or IPv6) is checked against the certificate's IP names and is never
// sent for SNI.
bool IsAddressLiteral(const std::string& host) {
    NetAddress a;
    return NetParseAddress(host, &a);
}

TlsFailure VerifyFailure(long result) {
    switch (result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TlsFailure::Untrusted;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsFailure::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsFailure::WrongName;
    case X509_V_ERR_CERT_REVOKED:
        return TlsFailure::Revoked;
    default:
        return TlsFailure::Certificate;
    }
}

bool IsVersionFault(unsigned long error) {
    int reason = ERR_GET_REASON(error);
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
           reason == SSL_R_WRONG_SSL_VERSION || reason == SSL_R_VERSION_TOO_LOW;
}

} // namespace

struct TlsSession::State {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;  // records received, for OpenSSL to read (owned by ssl)
    BIO* out = nullptr; // records OpenSSL wrote, to send (owned by ssl)
    SocketHandle socket = kInvalidSocketHandle;
    TlsFailure failure = TlsFailure::None;
    bool up = false;
    NetDeadline deadline = kNoDeadline; // of the call in progress
    std::vector<char> raw = std::vector<char>(kRawRun);

    ~State() {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }

    // Sends every record OpenSSL has written: 0 or a negative NetApi code.
    int Flush(const NetWaker* waker) {
        for (;;) {
            int n = BIO_read(out, raw.data(), kRawRun);
            if (n <= 0) {
                return 0;
            }
            int sent = NetSend(socket, raw.data(), n, waker, deadline);
            if (sent < 0) {
                return sent;
            }
        }
    }

    // One bounded receive handed to OpenSSL: the count, 0 when the peer closed, or negative.
    int ReadMore(const NetWaker* waker, int* error) {
        int n = NetReceive(socket, raw.data(), kRawRun, waker, error, deadline);
        if (n > 0 && BIO_write(in, raw.data(), std::min(n, kRawRun)) <= 0) {
            *error = 0;
            return kNetFailed;
        }
        return n;
    }
};

TlsSession::TlsSession() : state_(new State) {}

TlsSession::~TlsSession() = default;

TlsFailure TlsSession::Failure() const {
    return state_->failure;
}

bool TlsSession::UseTrustedRoots(const std::string& pemFile) {
    std::lock_guard<std::mutex> hold(g_rootsLock);
    g_rootsFile = pemFile;
    return true;
}

int TlsSession::Start(SocketHandle socket, const std::string& serverName, const NetWaker* waker,
                      NetDeadline deadline) {
    State& st = *state_;
    st.socket = socket;
    st.deadline = deadline;
    st.failure = TlsFailure::Handshake;
    st.ctx = SSL_CTX_new(TLS_client_method());
    if (!st.ctx || !SSL_CTX_set_min_proto_version(st.ctx, TLS1_2_VERSION)) {
        return kNetFailed;
    }
    std::string roots = RootsFile();
    if ((roots.empty() ? SSL_CTX_set_default_verify_paths(st.ctx)
                       : SSL_CTX_load_verify_locations(st.ctx, roots.c_str(), nullptr)) != 1) {
        st.failure = TlsFailure::Untrusted;
        return kNetFailed;
    }
    SSL_CTX_set_verify(st.ctx, SSL_VERIFY_PEER, nullptr);
    st.ssl = SSL_new(st.ctx);
    st.in = BIO_new(BIO_s_mem());
    st.out = BIO_new(BIO_s_mem());
    if (!st.ssl || !st.in || !st.out) {
        BIO_free(st.in);
        BIO_free(st.out);
        st.in = st.out = nullptr;
        return kNetFailed;
    }
    SSL_set_bio(st.ssl, st.in, st.out);
    // A name is checked against DNS names and sent for SNI; an address only against IP names.
    bool named = !IsAddressLiteral(serverName);
    X509_VERIFY_PARAM* param = SSL_get0_param(st.ssl);
    if (named) {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (!SSL_set1_host(st.ssl, serverName.c_str()) ||
            !SSL_set_tlsext_host_name(st.ssl, serverName.c_str())) {
            return kNetFailed;
        }
    } else if (!X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str())) {
        return kNetFailed;
    }
    SSL_set_connect_state(st.ssl);
    ERR_clear_error();
    for (;;) {
        int r = SSL_do_handshake(st.ssl);
        int e = SSL_get_error(st.ssl, r);
        unsigned long queued = ERR_peek_last_error();
        int f = st.Flush(waker); // the next flight, or the alert telling the server why
        if (r == 1) {
            if (f != 0) {
                return f;
            }
            break;
        }
        if (e == SSL_ERROR_WANT_READ) {
            if (f != 0) {
                return f;
            }
            int error = 0;
            int n = st.ReadMore(waker, &error);
            if (n == kNetCancelled || n == kNetTimedOut) {
                return n;
            }
            if (n <= 0) {
                return kNetFailed;
            }
            continue;
        }
        long verify = SSL_get_verify_result(st.ssl);
        if (verify != X509_V_OK) {
            st.failure = VerifyFailure(verify);
        } else if (IsVersionFault(queued)) {
            st.failure = TlsFailure::OldVersion;
        }
        ERR_clear_error();
        return kNetFailed;
    }
    if (SSL_get_verify_result(st.ssl) != X509_V_OK) {
        st.failure = VerifyFailure(SSL_get_verify_result(st.ssl));
        return kNetFailed;
    }
    st.failure = TlsFailure::None;
    st.up = true;
    return 0;
}

int TlsSession::Send(const char* bytes, int count, const NetWaker* waker, NetDeadline deadline) {
    State& st = *state_;
    st.deadline = deadline;
    if (!st.up) {
        return kNetFailed;
    }
    if (count == 0) {
        return 0;
    }
    // The memory BIO takes every record at once; the socket then sends them.
    if (SSL_write(st.ssl, bytes, count) != count) {
        ERR_clear_error();
        return kNetFailed;
    }
    int f = st.Flush(waker);
    return f != 0 ? f : count;
}

int TlsSession::Receive(char* buffer, int capacity, const NetWaker* waker, int* error,
                        NetDeadline deadline) {
    State& st = *state_;
    st.deadline = deadline;
    *error = 0;
    if (!st.up) {
        return kNetFailed;
    }
    for (;;) {
        int n = SSL_read(st.ssl, buffer, capacity);
        if (n > 0) {
            return n;
        }
        int e = SSL_get_error(st.ssl, n);
        // Answers to the server's post-handshake messages (key update, renegotiation) go out.
        int f = st.Flush(waker);
        if (f != 0) {
            return f;
        }
        if (e == SSL_ERROR_ZERO_RETURN) {
            return 0; // close_notify
        }
        if (e != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return kNetFailed;
        }
        int r = st.ReadMore(waker, error);
        if (r <= 0) {
            return r; // 0: the connection ended without close_notify
        }
    }
}

void TlsSession::Shutdown(const NetWaker* waker) {
    State& st = *state_;
    if (!st.up) {
        return;
    }
    st.up = false;
    st.deadline = NetClock::now(); // what does not fit the socket's buffer now is left out
    SSL_shutdown(st.ssl);
    st.Flush(waker);
    ERR_clear_error();
}

} // namespace tolvane
