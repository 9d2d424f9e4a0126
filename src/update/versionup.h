#pragma once

#include <QString>

#include <chrono>

// IsRemoteFileNewer results.
inline constexpr int kRemoteFileNewer = 1;
inline constexpr int kRemoteFileNotNewer = 0;
inline constexpr int kRemoteRequestFailed = -100;

// How long the whole check may take (both requests together); start-up waits
// for it.
inline constexpr std::chrono::milliseconds kUpdateCheckTimeLimit{5000};

// Asks the web server with an HTTP HEAD request (redirects followed) whether
// the file at url has changed since localFile was last written. Returns
// kRemoteFileNewer when the answer's Last-Modified date is later than the
// local file's last-write time (whole seconds), kRemoteFileNotNewer when it is
// not, when the answer has no usable Last-Modified date or when localFile
// cannot be read, and kRemoteRequestFailed when no usable answer came: an
// empty or non-HTTP(S) url (then nothing is sent), no answer within timeLimit,
// a network or TLS failure, an error status. An answer of 302 that was not
// followed is followed once more by hand; when that request fails too the
// result is kRemoteRequestFailed. Runs a local event loop that leaves user
// input alone until it returns.
int IsRemoteFileNewer(const QString& url, const QString& localFile,
                      std::chrono::milliseconds timeLimit = kUpdateCheckTimeLimit);
