#pragma once

#include <QMetaType>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace glimmora {

// One exported capture to become a Gmail draft.
struct GmailDraftRequest
{
    QString filePath; // the exported file to attach
    QString fileName; // attachment name, ending in ".png" or ".mp4"
    QString subject;
    QString message;  // plain-text body
    QString sender;   // the connected account's address
};

// The MIME message file made for one draft. On success `directory` and
// `path` are set and `error` is empty. A cancelled preparation sets only
// `cancelled`: it never looks like a finished file.
struct PreparedMime
{
    std::shared_ptr<QTemporaryDir> directory; // the last holder removes the file
    QString path;                             // "draft.eml" inside the directory
    QString error;                            // translated failure text
    bool cancelled = false;
};

// Validates the request and writes the complete RFC 822 message (text part
// and Base64 attachment) to a fresh private temporary directory, streaming
// the attachment in fixed chunks. Runs on a pool thread; `cancel` is read at
// the start, in every write, before every chunk and before committing.
PreparedMime prepareGmailDraftMessage(const GmailDraftRequest& request,
                                      const std::shared_ptr<std::atomic<bool>>& cancel);

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::PreparedMime)
