#pragma once

#include "cloud/transport/http_client.h"

namespace fenwa {

// Answers of a resumable upload session (the protocol that Cloud Storage and Drive share: each
// chunk is a PUT with "Content-Range: bytes first-last/total"; 308 means "send more" and names in
// its Range header what the server holds; 200 or 201 ends the session with the stored resource).

// The bytes the server holds after a 308 ("Range: bytes=0-N" gives N + 1); 0 when it names none.
qint64 resumableConfirmedBytes(const HttpResponse& answer);
// The "size" member (number or decimal text) of the resource in a finished session's answer; -1
// when it names none.
qint64 resumableResourceSize(const HttpResponse& answer);

}  // namespace fenwa
