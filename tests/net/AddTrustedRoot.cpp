// add-trusted-root FILE.pem: adds the certificate in FILE to the trusted roots of the machine's
// store in the Wine prefix it runs in (tests only: the test CA of a TLS server on loopback).
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Returns 2 for a wrong argument count, 1 when a step reports failure, and 0 once the store has
// taken the certificate.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: add-trusted-root FILE.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    // A file that cannot be opened leaves pem empty and ends here too. With a null buffer the call
    // only works out how many bytes the decoded certificate needs.
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                             nullptr)) {
        std::fprintf(stderr, "add-trusted-root: no certificate in %s\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(size);
    // size goes in as the capacity of der and comes back as the number of bytes written.
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        std::fprintf(stderr, "add-trusted-root: cannot open the Root store (%lu)\n",
                     GetLastError());
        return 1;
    }
    // Replacing an existing copy lets the program run again in the same prefix without failing on
    // a duplicate.
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    // Read before the store is closed, since CertCloseStore may overwrite the thread's last error;
    // it means something only when added is false.
    DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "add-trusted-root: cannot add the certificate (%lu)\n", error);
        return 1;
    }
    return 0;
}
