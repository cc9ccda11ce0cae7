// Schannel side of the TLS seam (Windows build). Schannel's own certificate check is turned off
// (manual validation) so that the chain and the name are checked here, the way a browser does:
// CertGetCertificateChain, then the SSL chain policy with the host asked for as the server name.
// Records move through the socket seam's waits, so a raised waker ends any of them.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS // declares SCH_CREDENTIALS
#include "net/Tls.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

// Room for the largest record (16 KiB of data plus its header, padding and MAC) and a little
// more; a record that still does not fit ends the session.
constexpr int kRawCapacity = 32 * 1024 + 512;

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// A literal address (IPv4 or IPv6) is checked against the certificate's IP names and is never
// sent for SNI.
bool IsAddressLiteral(const std::string& host) {
    NetAddress a;
    return NetParseAddress(host, &a);
}

std::wstring Widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// Owns a buffer that Schannel allocated (ISC_REQ_ALLOCATE_MEMORY).
struct ContextBuffer {
    SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};
    ~ContextBuffer() {
        if (buffer.pvBuffer) {
            FreeContextBuffer(buffer.pvBuffer);
        }
    }
};

struct CertContextOwner {
    PCCERT_CONTEXT cert = nullptr;
    ~CertContextOwner() {
        if (cert) {
            CertFreeCertificateContext(cert);
        }
    }
};

struct ChainOwner {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ~ChainOwner() {
        if (chain) {
            CertFreeCertificateChain(chain);
        }
    }
};

TlsFailure PolicyFailure(DWORD error) {
    switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
        return TlsFailure::Untrusted;
    case static_cast<DWORD>(CERT_E_EXPIRED):
        return TlsFailure::Expired;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return TlsFailure::WrongName;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
        return TlsFailure::Revoked;
    default:
        return TlsFailure::Certificate;
    }
}

bool BuildChain(PCCERT_CONTEXT cert, DWORD flags, ChainOwner* chain) {
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    return CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, flags, nullptr,
                                   &chain->chain) != FALSE;
}

// The chain's own verdict, in the order a browser names the fault. A revocation status that
// the system cannot learn (no CRL or OCSP address, offline) is not a failure, as in browsers.
TlsFailure ChainFailure(DWORD errors) {
    if (errors & CERT_TRUST_IS_REVOKED) {
        return TlsFailure::Revoked;
    }
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                  CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_EXPLICIT_DISTRUST)) {
        return TlsFailure::Untrusted;
    }
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
        return TlsFailure::Expired;
    }
    errors &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                  CERT_TRUST_IS_OFFLINE_REVOCATION);
    return errors == 0 ? TlsFailure::None : TlsFailure::Certificate;
}

// The browser's check of the server's certificate: chain to a trusted root of the system store,
// not revoked where the system can tell, then the SSL policy for the name or IP address asked
// for. The policy runs on a chain built without revocation checking, since the chain's status
// above already decided revocation (Wine's SSL policy fails an unknown status even when told
// to ignore it).
TlsFailure CheckCertificate(PCCERT_CONTEXT cert, const std::string& serverName) {
    ChainOwner checked;
    if (!BuildChain(cert, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, &checked)) {
        return TlsFailure::Certificate;
    }
    TlsFailure failure = ChainFailure(checked.chain->TrustStatus.dwErrorStatus);
    if (failure != TlsFailure::None) {
        return failure;
    }
    ChainOwner chain;
    if (!BuildChain(cert, 0, &chain)) {
        return TlsFailure::Certificate;
    }
    std::wstring name = Widen(serverName);
    HTTPSPolicyCallbackData ssl{};
    ssl.cbStruct = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = &name[0];
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.chain, &policyPara,
                                          &status)) {
        return TlsFailure::Certificate;
    }
    return status.dwError == 0 ? TlsFailure::None : PolicyFailure(status.dwError);
}

bool HasCredentials(const CredHandle& h) {
    return h.dwLower != 0 || h.dwUpper != 0;
}

// TLS 1.2 and later only. The newer credential record first; systems that do not know it
// (older Windows, Wine) get the older one with the same protocols.
SECURITY_STATUS AcquireClientCredentials(CredHandle* handle) {
    constexpr DWORD kFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry;
    TLS_PARAMETERS tls{};
    tls.grbitDisabledProtocols =
        static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
    SCH_CREDENTIALS creds{};
    creds.dwVersion = SCH_CREDENTIALS_VERSION;
    creds.dwFlags = kFlags;
    creds.cTlsParameters = 1;
    creds.pTlsParameters = &tls;
    SECURITY_STATUS s = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W),
                                                  SECPKG_CRED_OUTBOUND, nullptr, &creds, nullptr,
                                                  nullptr, handle, &expiry);
    if (s == SEC_E_OK) {
        return s;
    }
    SCHANNEL_CRED old{};
    old.dwVersion = SCHANNEL_CRED_VERSION;
    old.dwFlags = kFlags;
    old.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    s = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W),
                                  SECPKG_CRED_OUTBOUND, nullptr, &old, nullptr, nullptr, handle,
                                  &expiry);
    if (s != SEC_E_OK) {
        // A system without TLS 1.3 refuses the pair; TLS 1.2 alone is still enough.
        old.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        s = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W),
                                      SECPKG_CRED_OUTBOUND, nullptr, &old, nullptr, nullptr, handle,
                                      &expiry);
    }
    return s;
}

} // namespace

struct TlsSession::State {
    CredHandle credentials{};
    CtxtHandle context{};
    bool haveContext = false;
    bool up = false;
    bool peerClosed = false;
    NetDeadline deadline = kNoDeadline; // of the call in progress
    SocketHandle socket = kInvalidSocketHandle;
    std::string serverName;
    std::wstring targetName; // empty for an IP address: no SNI
    SecPkgContext_StreamSizes sizes{};
    TlsFailure failure = TlsFailure::None;
    std::vector<char> raw = std::vector<char>(kRawCapacity); // ciphertext received, not used yet
    int rawLength = 0;
    std::vector<char> plain; // plaintext decrypted, not handed out yet
    size_t plainPos = 0;
    std::vector<char> sendBuffer;

    ~State() {
        if (haveContext) {
            DeleteSecurityContext(&context);
        }
        if (HasCredentials(credentials)) {
            FreeCredentialsHandle(&credentials);
        }
    }

    SEC_WCHAR* Target() { return targetName.empty() ? nullptr : &targetName[0]; }

    // Receives more ciphertext behind what is held: the count, 0 when the peer closed, or a
    // negative NetApi code.
    int ReadMore(const NetWaker* waker, int* error) {
        if (rawLength >= kRawCapacity) {
            *error = 0;
            return kNetFailed; // a record larger than any TLS record
        }
        int n = NetReceive(socket, raw.data() + rawLength, kRawCapacity - rawLength, waker, error,
                           deadline);
        if (n > 0) {
            rawLength += std::min(n, kRawCapacity - rawLength);
        }
        return n;
    }

    int SendToken(const SecBuffer& token, const NetWaker* waker) {
        if (token.cbBuffer == 0 || !token.pvBuffer) {
            return 0;
        }
        int n = NetSend(socket, static_cast<const char*>(token.pvBuffer),
                        static_cast<int>(token.cbBuffer), waker, deadline);
        return n < 0 ? n : 0;
    }

    // Keeps the unused tail that Schannel reported in `extra`, or nothing.
    void KeepExtra(const SecBuffer& extra) {
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
            static_cast<int>(extra.cbBuffer) <= rawLength) {
            int keep = static_cast<int>(extra.cbBuffer);
            std::memmove(raw.data(), raw.data() + rawLength - keep, static_cast<size_t>(keep));
            rawLength = keep;
        } else {
            rawLength = 0;
        }
    }

    // The handshake from the point where Schannel waits for the server's records (also used
    // for a renegotiation or a TLS 1.3 post-handshake message, with the records already held).
    // readFirst: wait for the server's records before asking Schannel (false after
    // SEC_I_RENEGOTIATE: Schannel speaks first then, with what is held or nothing).
    int Handshake(const NetWaker* waker, bool readFirst) {
        bool needInput = readFirst && rawLength == 0;
        for (;;) {
            if (needInput) {
                int error = 0;
                int n = ReadMore(waker, &error);
                if (n == kNetCancelled || n == kNetTimedOut) {
                    return n;
                }
                if (n <= 0) {
                    failure = TlsFailure::Handshake;
                    return kNetFailed;
                }
            }
            SecBuffer in[2] = {{static_cast<unsigned long>(rawLength), SECBUFFER_TOKEN, raw.data()},
                               {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            ContextBuffer out;
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out.buffer};
            unsigned long attributes = 0;
            SECURITY_STATUS s =
                InitializeSecurityContextW(&credentials, &context, Target(), kContextFlags, 0, 0,
                                           &inDesc, 0, nullptr, &outDesc, &attributes, nullptr);
            if (s == SEC_E_INCOMPLETE_MESSAGE) {
                needInput = true;
                continue;
            }
            // A token goes out even with an error: it is then the alert telling the server why.
            int sent = SendToken(out.buffer, waker);
            if (s == SEC_E_OK || s == SEC_I_CONTINUE_NEEDED || s == SEC_I_INCOMPLETE_CREDENTIALS) {
                KeepExtra(in[1]);
                if (sent == kNetCancelled || sent == kNetTimedOut) {
                    return sent;
                }
                if (sent < 0) {
                    failure = TlsFailure::Handshake;
                    return kNetFailed;
                }
                if (s == SEC_E_OK) {
                    return 0;
                }
                needInput = rawLength == 0;
                continue;
            }
            failure = (s == static_cast<SECURITY_STATUS>(SEC_E_UNSUPPORTED_FUNCTION))
                          ? TlsFailure::OldVersion
                          : TlsFailure::Handshake;
            return kNetFailed;
        }
    }

    // Decrypts the records held into `plain`; 1 when plaintext (or the close) came, 0 when more
    // ciphertext is needed, or a negative NetApi code.
    int DecryptHeld(const NetWaker* waker) {
        while (rawLength > 0) {
            SecBuffer b[4] = {{static_cast<unsigned long>(rawLength), SECBUFFER_DATA, raw.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            SECURITY_STATUS s = DecryptMessage(&context, &desc, 0, nullptr);
            if (s == SEC_E_INCOMPLETE_MESSAGE) {
                return 0;
            }
            if (s != SEC_E_OK && s != SEC_I_RENEGOTIATE && s != SEC_I_CONTEXT_EXPIRED) {
                return kNetFailed;
            }
            const SecBuffer* data = nullptr;
            const SecBuffer* extra = nullptr;
            for (const SecBuffer& x : b) {
                if (x.BufferType == SECBUFFER_DATA && !data) {
                    data = &x;
                } else if (x.BufferType == SECBUFFER_EXTRA && !extra) {
                    extra = &x;
                }
            }
            if (data && data->cbBuffer > 0 && data->pvBuffer) {
                const char* p = static_cast<const char*>(data->pvBuffer);
                plain.assign(p, p + data->cbBuffer);
                plainPos = 0;
            }
            SecBuffer none{0, SECBUFFER_EMPTY, nullptr};
            KeepExtra(extra ? *extra : none);
            if (s == SEC_I_CONTEXT_EXPIRED) {
                peerClosed = true; // close_notify
                return 1;
            }
            if (s == SEC_I_RENEGOTIATE) {
                // The held records (if any) are handshake messages for Schannel.
                int h = Handshake(waker, false);
                if (h != 0) {
                    return h;
                }
            }
            if (plainPos < plain.size()) {
                return 1;
            }
        }
        return 0;
    }
};

TlsSession::TlsSession() : state_(new State) {}

TlsSession::~TlsSession() = default;

TlsFailure TlsSession::Failure() const {
    return state_->failure;
}

bool TlsSession::UseTrustedRoots(const std::string&) {
    return false;
}

int TlsSession::Start(SocketHandle socket, const std::string& serverName, const NetWaker* waker,
                      NetDeadline deadline) {
    State& st = *state_;
    st.socket = socket;
    st.deadline = deadline;
    st.serverName = serverName;
    st.targetName = IsAddressLiteral(serverName) ? std::wstring() : Widen(serverName);
    st.failure = TlsFailure::Handshake;
    if (AcquireClientCredentials(&st.credentials) != SEC_E_OK) {
        return kNetFailed;
    }
    ContextBuffer out;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out.buffer};
    unsigned long attributes = 0;
    SECURITY_STATUS s =
        InitializeSecurityContextW(&st.credentials, nullptr, st.Target(), kContextFlags, 0, 0,
                                   nullptr, 0, &st.context, &outDesc, &attributes, nullptr);
    if (s != SEC_I_CONTINUE_NEEDED) {
        return kNetFailed;
    }
    st.haveContext = true;
    int sent = st.SendToken(out.buffer, waker);
    if (sent != 0) {
        return sent;
    }
    int h = st.Handshake(waker, true);
    if (h != 0) {
        return h;
    }
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(&st.context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        return kNetFailed;
    }
    if ((info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
        st.failure = TlsFailure::OldVersion;
        return kNetFailed;
    }
    CertContextOwner cert;
    if (QueryContextAttributesW(&st.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert.cert) !=
            SEC_E_OK ||
        !cert.cert) {
        st.failure = TlsFailure::Certificate;
        return kNetFailed;
    }
    st.failure = CheckCertificate(cert.cert, serverName);
    if (st.failure != TlsFailure::None) {
        return kNetFailed;
    }
    if (QueryContextAttributesW(&st.context, SECPKG_ATTR_STREAM_SIZES, &st.sizes) != SEC_E_OK ||
        st.sizes.cbMaximumMessage == 0) {
        st.failure = TlsFailure::Handshake;
        return kNetFailed;
    }
    st.up = true;
    return 0;
}

int TlsSession::Send(const char* bytes, int count, const NetWaker* waker, NetDeadline deadline) {
    State& st = *state_;
    st.deadline = deadline;
    if (!st.up) {
        return kNetFailed;
    }
    int done = 0;
    while (done < count) {
        int run = std::min<int>(count - done, static_cast<int>(st.sizes.cbMaximumMessage));
        size_t total = st.sizes.cbHeader + static_cast<size_t>(run) + st.sizes.cbTrailer;
        st.sendBuffer.resize(total);
        char* p = st.sendBuffer.data();
        std::memcpy(p + st.sizes.cbHeader, bytes + done, static_cast<size_t>(run));
        SecBuffer b[4] = {
            {st.sizes.cbHeader, SECBUFFER_STREAM_HEADER, p},
            {static_cast<unsigned long>(run), SECBUFFER_DATA, p + st.sizes.cbHeader},
            {st.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, p + st.sizes.cbHeader + run},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
        if (EncryptMessage(&st.context, 0, &desc, 0) != SEC_E_OK) {
            return kNetFailed;
        }
        int length = static_cast<int>(b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
        int n = NetSend(st.socket, p, std::min(length, static_cast<int>(total)), waker, deadline);
        if (n < 0) {
            return n;
        }
        done += run;
    }
    return done;
}

int TlsSession::Receive(char* buffer, int capacity, const NetWaker* waker, int* error,
                        NetDeadline deadline) {
    State& st = *state_;
    st.deadline = deadline;
    if (!st.up) {
        *error = 0;
        return kNetFailed;
    }
    for (;;) {
        if (st.plainPos < st.plain.size()) {
            size_t run = std::min(st.plain.size() - st.plainPos, static_cast<size_t>(capacity));
            std::memcpy(buffer, st.plain.data() + st.plainPos, run);
            st.plainPos += run;
            return static_cast<int>(run);
        }
        if (st.peerClosed) {
            return 0;
        }
        int d = st.DecryptHeld(waker);
        if (d < 0) {
            *error = 0;
            return d;
        }
        if (d > 0) {
            continue;
        }
        int n = st.ReadMore(waker, error);
        if (n <= 0) {
            return n; // 0: the connection ended without close_notify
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
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
    if (ApplyControlToken(&st.context, &tokenDesc) != SEC_E_OK) {
        return;
    }
    ContextBuffer out;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out.buffer};
    unsigned long attributes = 0;
    SECURITY_STATUS s =
        InitializeSecurityContextW(&st.credentials, &st.context, st.Target(), kContextFlags, 0, 0,
                                   nullptr, 0, nullptr, &outDesc, &attributes, nullptr);
    if (s == SEC_E_OK || s == SEC_I_CONTEXT_EXPIRED) {
        st.SendToken(out.buffer, waker);
    }
}

} // namespace tolvane
