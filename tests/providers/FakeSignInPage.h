#pragma once

#include "system/WebSignInPage.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

namespace quillmere::testing {

// A sign-in window without an engine: the test sets its cookies and fires its signals.
class FakeSignInPage final : public system::WebSignInPage {
public:
    explicit FakeSignInPage(Options given)
        : options(std::move(given))
    {
    }

    void open(const QUrl& url) override
    {
        opened = url;
        currentUrl = url;
    }
    void bringToFront() override { ++raised; }
    void close() override
    {
        closed = true;
        if (closeCount) {
            ++*closeCount;
        }
    }
    void load(const QUrl& url) override { currentUrl = url; }
    void setTitle(const QString& text) override { title = text; }
    QUrl url() const override { return currentUrl; }
    bool isLoading() const override { return loading; }
    // The first reading of `readings` each time, the last one staying.
    QList<system::WebCookie> cookies() const override
    {
        if (readings.size() > 1) {
            return readings.takeFirst();
        }
        return readings.value(0);
    }
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        scripts.append(script);
        pendingScript = std::move(done);
    }

    Options options;
    QUrl opened;
    QUrl currentUrl;
    QString title;
    bool closed = false;
    int raised = 0;            // bringToFront() calls
    int* closeCount = nullptr; // counts close() past the page's own deletion
    bool loading = false;
    mutable QList<QList<system::WebCookie>> readings;
    QStringList scripts;
    std::function<void(const QVariant&)> pendingScript;
};

// A page factory that remembers the last page it made.
struct FakePageFactory {
    QPointer<FakeSignInPage> last;
    int made = 0;
    int closes = 0; // close() calls of every page made

    system::WebSignInPage::Factory factory()
    {
        return [this](system::WebSignInPage::Options options) {
            auto page = std::make_unique<FakeSignInPage>(std::move(options));
            page->closeCount = &closes;
            last = page.get();
            ++made;
            return std::unique_ptr<system::WebSignInPage>(std::move(page));
        };
    }
};

} // namespace quillmere::testing
