#include "http/StreamClient.h"

#include <memory>
#include <new>

#include "net/Socket.h"
#include "http/RequestRules.h"

namespace tolvane {

namespace {

void ResetReader(StreamReader& r) {
    r.IsConnected = 0;
    r.HasLength = 0;
    r.HeadersRead = 0;
    r.PartLength = 0;
    r.BoundaryLength = 0;
    r.ReceivePos = 0;
    r.ReceiveAvail = 0;
    r.LengthUnusable = 0;
    r.PartTooLarge = 0;
    r.BoundaryDue = 0;
    r.Chunked = 0;
    r.Chunks.Reset();
    r.RawPos = 0;
    r.RawAvail = 0;
    r.HeadLine[0] = '\0';
    r.StatusCode = 0;
    r.LineBuffer[0] = '\0';
    r.PartContentType[0] = '\0';
    r.BoundaryLine[0] = '\0';
}

} // namespace

StreamClient::StreamClient() : Reader(new StreamReader) {
    ResetReader(*Reader);
}

StreamClient::~StreamClient() = default;

std::unique_ptr<StreamClient>
CreateStreamClient(const std::string& host, int32_t port, const std::string& path,
                   const std::string& user, const std::string& password, const std::string& cookie,
                   const NetWaker* waker, bool secure, int32_t timeLimitMs, ClientMemory* memory,
                   std::unique_ptr<SocketClient> madeAhead) {
    if (!IsSendableRequest(host, port, path, user, password, cookie)) {
        return nullptr;
    }
    auto client = std::make_unique<StreamClient>();
    StreamReader& r = *client->Reader;
    r.HostText = host;
    r.PathText = path;
    r.UserText = user;
    r.PasswordText = password;
    r.CookieText = cookie;
    r.PortNumber = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    if (madeAhead && madeAhead->IsOpen() && madeAhead->Secure == secure) {
        client->Connection = std::move(madeAhead);
        r.IsConnected = 1; // EnsureStream sends on it at once
    } else {
        client->Connection = std::make_unique<SocketClient>(host, port, secure);
    }
    client->Connection->SetWaker(waker);
    client->Connection->SetTimeLimit(timeLimitMs);
    client->Memory = memory;
    if (memory) {
        const ServerLogin login = memory->Logins.Recall(host, port);
        r.Login = login.Scheme;
        r.Digest = login.Digest;
    }
    EnsureStream(*client);
    return client;
}

std::unique_ptr<StreamClient> CreateStreamClientOnSource(ReceiveSource* source) {
    std::unique_ptr<StreamClient> client;
    try {
        client = std::make_unique<StreamClient>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    client->Reader->IsConnected = 1;
    client->Source = source;
    return client;
}

int Connect(StreamClient& c) {
    if (!c.Reader) {
        return kStreamNoReader;
    }
    StreamReader& r = *c.Reader;
    if (!c.Connection) {
        r.IsConnected = 0;
        return kStreamConnectFailed;
    }
    if (r.IsConnected) {
        c.Connection->Close();
        r.IsConnected = 0;
    }
    // SocketClient::Connect makes a fresh socket when the old one was used, so a reconnect sends
    // the same request again.
    if (c.Memory && !c.Memory->Budget.TakeTurn(c.Connection->Waker)) {
        return kStreamConnectFailed;
    }
    if (c.Connection->Connect() < 0) {
        TlsFailure failure = c.Connection->LastTlsFailure();
        return failure == TlsFailure::None ? kStreamConnectFailed
                                           : kStreamTlsHandshake - 1 + static_cast<int>(failure);
    }
    ResetReader(r);
    r.IsConnected = 1;
    return kStreamOk;
}

// The response head, up to the first boundary, has to arrive within the time limit as a whole,
// so a server that answers a byte at a time is given up too.
class HeadDeadline {
public:
    explicit HeadDeadline(StreamClient& c) : connection_(c.Connection.get()) {
        if (connection_ && connection_->TimeLimit() > 0) {
            connection_->SetExchangeDeadline(NetDeadlineIn(connection_->TimeLimit()));
        }
    }
    ~HeadDeadline() {
        if (connection_) {
            connection_->SetExchangeDeadline(kNoDeadline);
        }
    }
    HeadDeadline(const HeadDeadline&) = delete;
    HeadDeadline& operator=(const HeadDeadline&) = delete;

private:
    SocketClient* connection_;
};

int RequestStream(StreamClient& c) {
    if (!c.Reader || !c.Reader->IsConnected) {
        return kStreamConnectFailed;
    }
    HeadDeadline whole(c);
    SendRequest(c);
    int status = ReadStatusLine(c);
    if (status == -2) {
        // The head says which logins the server takes; a Digest challenge replaces the one
        // held. A stale one (only the nonce had expired) is marked so that it is answered once
        // more at once.
        StreamReader& r = *c.Reader;
        ResponseHead head;
        DigestChallenge offered;
        ReadResponseHead(c, &head, &offered);
        offered.Stale = offered.Valid && offered.Stale && r.DigestSent;
        r.Digest = offered;
        r.Offered = head.offered;
        return kStreamUnauthorized;
    }
    if (status < 0) {
        return kStreamBadStatus;
    }
    if (ReadResponseHeaders(c) != 0) {
        return kStreamNoBoundary;
    }
    c.Reader->HeadersRead = 1;
    return kStreamOk;
}

int32_t TlsFailureStatus(const StreamClient& c) {
    if (!c.Connection || c.Connection->LastTlsFailure() == TlsFailure::None) {
        return 0;
    }
    return 1000 + static_cast<int32_t>(c.Connection->LastTlsFailure());
}

bool TimedOut(const StreamClient& c) {
    return c.Connection && c.Connection->TimedOut();
}

namespace {

// The login that answers the 401 just read, or None: Digest when the server offers a Digest
// challenge we can answer (not again unless its nonce went stale); nothing else to a server that
// offers Digest at all; Basic when it offers Basic or names no scheme, as older servers do, once
// per attempt.
LoginScheme AnswerTo401(const StreamReader& r, bool basicSent, bool digestSent) {
    if (r.UserText.empty() || r.PasswordText.empty()) {
        return LoginScheme::None;
    }
    if (r.Digest.Valid) {
        return !digestSent || r.Digest.Stale ? LoginScheme::Digest : LoginScheme::None;
    }
    if (r.Offered.Digest) {
        return LoginScheme::None;
    }
    if ((r.Offered.Basic || !r.Offered.Any()) && !basicSent) {
        return LoginScheme::Basic;
    }
    return LoginScheme::None;
}

} // namespace

int EnsureStream(StreamClient& c) {
    if (c.Reader && c.Reader->IsConnected && c.Reader->HeadersRead) {
        return kStreamOk;
    }
    // A connection made ahead is there already; a server may have dropped it unseen, so a
    // request on it that brings no byte back is sent once more on a fresh one.
    const bool madeAhead = c.Reader && c.Reader->IsConnected && c.Connection &&
                           c.Connection->BytesSent() == 0 && c.Connection->BytesReceived() == 0;
    int status = madeAhead ? kStreamOk : Connect(c);
    if (status != kStreamOk) {
        return status;
    }
    status = RequestStream(c);
    if (madeAhead && status != kStreamOk && c.Connection->BytesReceived() == 0 &&
        !(c.Connection->Waker && c.Connection->Waker->IsSignaled())) {
        if (c.Memory) {
            c.Memory->Spares.Retried.fetch_add(1);
        }
        status = Connect(c);
        if (status != kStreamOk) {
            return status;
        }
        status = RequestStream(c);
    }
    StreamReader& r = *c.Reader;
    bool basicSent = r.BasicSent != 0;
    bool digestSent = r.DigestSent != 0;
    // At most two answers: the login asked for, and a stale Digest nonce answered once more.
    for (int answers = 0; status == kStreamUnauthorized && answers < 2; ++answers) {
        const LoginScheme answer = AnswerTo401(r, basicSent, digestSent);
        if (answer == LoginScheme::None) {
            break;
        }
        r.Login = answer;
        r.Digest.Stale = false;
        status = Connect(c);
        if (status != kStreamOk) {
            break;
        }
        status = RequestStream(c);
        basicSent = basicSent || r.BasicSent;
        digestSent = digestSent || r.DigestSent;
    }
    if (c.Memory && r.StatusCode != 0) {
        ServerLogin login;
        login.Scheme = r.Login;
        login.Digest = r.Digest;
        c.Memory->Logins.Remember(r.HostText, r.PortNumber, login);
    }
    return status;
}

} // namespace tolvane
