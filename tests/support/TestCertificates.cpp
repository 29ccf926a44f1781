/*
 * Runs openssl three times in a fixed order. It makes a self-signed authority, then a server key
 * and signing request, then, after writing the extensions file, the server certificate signed by
 * that authority. Every file lands in FDir, and Run turns any failing step into an exception
 * carrying openssl's output.
 */
#include "tests/support/TestCertificates.h"

#include <QProcess>
#include <QStringList>

#include <fstream>
#include <stdexcept>

namespace testsupport {

TestCertificates::TestCertificates(const std::vector<std::string>& names) {
    // P-256 keys: quick to make, as every TLS library takes them.
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> authority = {"req", "-x509"};
    authority.insert(authority.end(), newKey.begin(), newKey.end());
    authority.insert(authority.end(), {"-keyout", FDir.file("ca.key"), "-out", FDir.file("ca.pem"),
                                       "-days", "2", "-subj", "/CN=mmw test authority"});
    Run(authority);

    std::vector<std::string> request = {"req"};
    request.insert(request.end(), newKey.begin(), newKey.end());
    request.insert(request.end(), {"-keyout", FDir.file("server.key"), "-out",
                                   FDir.file("server.csr"), "-subj", "/CN=mmw test server"});
    Run(request);

    std::string alternatives;
    for (const std::string& name : names)
        alternatives += (alternatives.empty() ? "" : ",") + name;
    {
        std::ofstream extensions(FDir.file("server.ext"));
        extensions << "basicConstraints=CA:FALSE\n"
                   << "keyUsage=digitalSignature\n"
                   << "extendedKeyUsage=serverAuth\n"
                   << "subjectAltName=" << alternatives << "\n";
        if (!extensions)
            throw std::runtime_error("cannot write the certificate's extensions");
    }
    // -CAcreateserial writes a serial file beside ca.pem on first use, so signing needs no
    // prepared serial.
    Run({"x509", "-req", "-in", FDir.file("server.csr"), "-CA", FDir.file("ca.pem"), "-CAkey",
         FDir.file("ca.key"), "-CAcreateserial", "-out", FDir.file("server.pem"), "-days", "2",
         "-extfile", FDir.file("server.ext")});
}

void TestCertificates::Run(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), list);
    // Fails when openssl does not finish within 60 seconds, crashes, or exits with a nonzero code.
    // errorString adds Qt's reason, for instance when openssl cannot be started at all.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.front() +
                                 " failed: " + openssl.readAll().toStdString() +
                                 openssl.errorString().toStdString());
}

} // namespace testsupport
