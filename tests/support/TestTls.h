// What the TLS tests share: the ports and files that scripts/with-tls-server exports, trusting
// its test CA (natively through the TLS seam, under Wine in the test prefix's trusted roots), and
// nginx's access log, which shows whether a request ever reached the server.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "tests/support/WinePath.h"
#endif

#include "net/Tls.h"

namespace tolvane::test {

inline std::string TlsEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline int TlsPort(const char* name) {
    return std::atoi(TlsEnv(name).c_str());
}

inline bool HaveTlsServer() {
    return !TlsEnv("TOLVANE_TLS_CA").empty() && TlsPort("TOLVANE_TLS_PORT_GOOD") > 0;
}

// A file of the test CA's folder (ca.pem, good.pem, ...), read whole.
inline std::string ReadTlsFile(const std::string& name) {
    std::string ca = TlsEnv("TOLVANE_TLS_CA");
    std::string path = ca.substr(0, ca.rfind('/') + 1) + name;
#ifdef _WIN32
    std::ifstream in(WindowsPathFromUnix(path).c_str(), std::ios::binary);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
inline PCCERT_CONTEXT CertificateFromPem(const std::string& pem) {
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return nullptr;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return nullptr;
    }
    return CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
}
#endif

// Trusts the test CA: natively for the sessions of this process; under Wine by adding it to the
// machine's trusted roots of the test prefix (never the host's own store).
inline bool TrustTestCa() {
#ifdef _WIN32
    PCCERT_CONTEXT ca = CertificateFromPem(ReadTlsFile("ca.pem"));
    if (!ca) {
        return false;
    }
    HCERTSTORE root =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    BOOL added = root && CertAddCertificateContextToStore(root, ca, CERT_STORE_ADD_REPLACE_EXISTING,
                                                          nullptr);
    if (root) {
        CertCloseStore(root, 0);
    }
    CertFreeCertificateContext(ca);
    return added != FALSE;
#else
    return TlsSession::UseTrustedRoots(TlsEnv("TOLVANE_TLS_CA"));
#endif
}

// Whether the system's SSL chain policy matches an IP address against IP subject alternative
// names (Windows does; Wine 8 does not, and reports the name as not matching).
inline bool PlatformMatchesIpSans() {
#ifdef _WIN32
    PCCERT_CONTEXT cert = CertificateFromPem(ReadTlsFile("good.pem"));
    if (!cert) {
        return false;
    }
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool matches = false;
    if (CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain)) {
        wchar_t name[] = L"127.0.0.1";
        HTTPSPolicyCallbackData ssl{};
        ssl.cbStruct = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = name;
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        matches =
            CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
            status.dwError != static_cast<DWORD>(CERT_E_CN_NO_MATCH);
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(cert);
    return matches;
#else
    return true;
#endif
}

// The request lines that nginx logged for a port ("GET /... HTTP/1.0").
inline std::vector<std::string> LoggedRequests(int port) {
    std::vector<std::string> requests;
    std::string log = TlsEnv("TOLVANE_TLS_LOG");
#ifdef _WIN32
    std::ifstream in(WindowsPathFromUnix(log).c_str());
#else
    std::ifstream in(log);
#endif
    std::string prefix = std::to_string(port) + " ";
    for (std::string line; std::getline(in, line);) {
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (line.compare(0, prefix.size(), prefix) == 0 && open != std::string::npos &&
            close > open) {
            std::string request = line.substr(open + 1, close - open - 1);
            if (request != "-") {
                requests.push_back(request);
            }
        }
    }
    return requests;
}

} // namespace tolvane::test
