// Uploads one file with one uploader and prints the wall time; run by bench/cloud_bench.sh.
//   bench_cloud_upload PROVIDER FILE REMOTE CA_PEM [host=address:port ...] -- key=value ...
// PROVIDER "s3-plain" sends the S3 uploader's multipart requests (8 MiB parts, one at a time,
// unsigned payload) through HttpClient over plain HTTP, to measure the HTTP layer without TLS.
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/s3/sigv4.h"
#include "cloud/remote_path.h"
#include "cloud/transport/http_client.h"
#include "cloud/transport/xml_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>

using namespace fenwa;

// Parameters are taken by value so that the coroutine's frame owns them across suspensions; rc
// points into main, which stays in app.exec() until the quit below.
static QCoro::Task<void> run(std::shared_ptr<CloudUploader> uploader, QString file, QString remote, int* rc) {
    try {
        co_await uploader->upload(file, remote).drain();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        *rc = 1;
    }
    // Placed after the handler so that it runs on success and failure alike; C++ also forbids
    // co_await inside a catch block.
    co_await uploader->dispose();
    QCoreApplication::quit();
}

static QCoro::Task<void> runPlainS3(CredentialMap c, QString file, QString remote, int* rc) {
    HttpClient client;
    const S3SigningKeyInfo key{c["accessKey"], c["secretKey"], c["region"]};
    const QString host = c["endpoint"];
    // Encoded once and used for both the signature and the URL, because the server recomputes the
    // signature from the path it receives.
    const QByteArray path = '/' + c["bucket"].toUtf8() + '/' + encodeRemotePath(remote);
    auto request = [&](const QByteArray& method, const QByteArray& query) {
        // One clock reading feeds the date header, the day stamp and the signature. Separate
        // readings could straddle a second or midnight and disagree.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        HttpRequest r;
        r.method = method;
        // fromEncoded takes the percent escapes as they are, keeping the query sent equal to the
        // query signed.
        r.url = QUrl::fromEncoded("http://" + host.toUtf8() + path + (query.isEmpty() ? "" : "?" + query));
        r.headers = {{"x-amz-date", amzDate(now).toUtf8()},
                     {"x-amz-content-sha256", kUnsignedPayload},
                     {"Authorization", signS3Request(key, s3DateStamp(now), amzDate(now), host, method, path, {}, query)}};
        return r;
    };
    try {
        // The canonical form used for signing writes a parameter without a value with a trailing
        // "=", hence "uploads=".
        const HttpResponse started = co_await client.send(request("POST", "uploads="));
        const QString id = xmlFirstElementText(QString::fromUtf8(started.body), "UploadId").value_or(QString());
        const qint64 size = QFileInfo(file).size();
        QByteArray xml = "<CompleteMultipartUpload>";
        // S3 part numbers start at 1. With 8 MiB parts a 20 MiB file gives offsets 0, 8 and 16
        // MiB, and qMin cuts the third part to 4 MiB.
        for (qint64 offset = 0, number = 1; offset < size; offset += kS3PartSize, ++number) {
            HttpRequest part = request("PUT", s3CanonicalQuery({{"partNumber", QString::number(number)}, {"uploadId", id}}));
            part.file = FileBody{file, offset, qMin(kS3PartSize, size - offset)};
            const HttpResponse answer = co_await client.send(part);
            // Each part is awaited before the next, so the ETags land in ascending part order,
            // which S3 demands of the completion list.
            xml += "<Part><PartNumber>" + QByteArray::number(number) + "</PartNumber><ETag>" + answer.header("etag") +
                   "</ETag></Part>";
        }
        HttpRequest complete = request("POST", s3CanonicalQuery({{"uploadId", id}}));
        complete.body = xml + "</CompleteMultipartUpload>";
        co_await client.send(complete);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        *rc = 1;
    }
    QCoreApplication::quit();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five counts the program name and the four fixed arguments; overrides and credentials are
    // optional at this point.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s PROVIDER FILE REMOTE CA [host=addr:port ...] -- key=value ...\n", argv[0]);
        return 2;
    }
    // "-" means no extra CA file. The settings are global, so they are filled in before an
    // uploader is created.
    if (args[4] != "-") HttpSettings::global().extraCaCertificates = QSslCertificate::fromPath(args[4]);
    CredentialMap credentials;
    bool creds = false;
    // Arguments before "--" become host overrides, those after it credentials. Only the first "="
    // splits, so secretKey=ab=cd yields the value "ab=cd".
    for (const QString& a : args.mid(5)) {
        if (a == "--") creds = true;
        else if (creds) credentials[a.section('=', 0, 0)] = a.section('=', 1);
        else HttpSettings::global().hostOverrides[a.section('=', 0, 0)] = a.section('=', 1);
    }
    int rc = 0;
    QElapsedTimer clock;
    // Started before the uploader is built, so the printed seconds also cover its construction and
    // disposal.
    clock.start();
    std::shared_ptr<CloudUploader> uploader;
    if (args[1] == "s3-plain") {
        // The zero timer defers the coroutine until the event loop runs; a quit() issued before
        // exec() would have no effect. The captured references stay valid because main waits in
        // exec().
        QTimer::singleShot(0, [&] { runPlainS3(credentials, args[2], args[3], &rc); });
    } else {
        if (args[1] == "s3") uploader = S3Uploader::fromCredentials(credentials);
        else if (args[1] == "azure") uploader = AzureBlobUploader::fromCredentials(credentials);
        else uploader = GcsUploader::fromCredentials(credentials);
        QTimer::singleShot(0, [&] { run(uploader, args[2], args[3], &rc); });
    }
    app.exec();
    std::printf("seconds=%.3f\n", clock.nsecsElapsed() / 1e9);
    return rc;
}
