// Uploads one file with one uploader and prints the wall time; run by bench/cloud_bench.sh.
//   bench_cloud_upload PROVIDER FILE REMOTE CA_PEM [host=address:port ...] -- key=value ...
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/transport/http_client.h"
#include "cloud/providers/s3/s3_uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

using namespace fenwa;

static QCoro::Task<void> run(std::shared_ptr<CloudUploader> uploader, QString file, QString remote, int* rc) {
    try {
        co_await uploader->upload(file, remote).drain();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        *rc = 1;
    }
    co_await uploader->dispose();
    QCoreApplication::quit();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s PROVIDER FILE REMOTE CA [host=addr:port ...] -- key=value ...\n", argv[0]);
        return 2;
    }
    HttpSettings::global().extraCaCertificates = QSslCertificate::fromPath(args[4]);
    CredentialMap credentials;
    bool creds = false;
    for (const QString& a : args.mid(5)) {
        if (a == "--") creds = true;
        else if (creds) credentials[a.section('=', 0, 0)] = a.section('=', 1);
        else HttpSettings::global().hostOverrides[a.section('=', 0, 0)] = a.section('=', 1);
    }
    std::shared_ptr<CloudUploader> uploader;
    if (args[1] == "s3") uploader = S3Uploader::fromCredentials(credentials);
    else if (args[1] == "azure") uploader = AzureBlobUploader::fromCredentials(credentials);
    else uploader = GcsUploader::fromCredentials(credentials);
    int rc = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] { run(uploader, args[2], args[3], &rc); });
    app.exec();
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    return rc;
}
