/*
 * Checks three static decisions of AssistantWindowController on QUrl values, with no window or
 * page involved. The first is whether an address belongs to the chat page, the second what to do
 * with a navigation request, the third whether an address may go to the system browser. http and
 * https count alike, scheme and host compare without case, and the port, query and fragment are
 * ignored. Navigations with no URL, in a subframe, or to the chat page are allowed. A clicked web
 * link leaving the chat page opens the browser, and any other request leaving it is cancelled.
 */
#include "ui/assistant/AssistantWindowController.h"

#include <QUrl>
#include <gtest/gtest.h>

// The navigation rules of the assistant window as plain decisions.

using Policy = AssistantWindowController::NavigationPolicy;

namespace {

const char* policyName(Policy policy)
{
    // Readable names for failure messages. The fallback covers a value outside the three
    // enumerators.
    switch (policy) {
    case Policy::allow: return "allow";
    case Policy::cancel: return "cancel";
    case Policy::cancelAndOpen: return "cancel and open";
    }
    return "?";
}

}  // namespace

TEST(AssistantNavigation, ChatPageURLs)
{
    struct Case {
        const char* chat;
        const char* url;
        bool chatPage;
    } cases[] = {
        {"https://chat.example.org/aichat", "https://chat.example.org/aichat", true},
        {"https://chat.example.org/aichat", "https://chat.example.org/aichat/", true},
        {"https://chat.example.org/aichat", "https://chat.example.org/aichat/history/7", true},
        {"https://chat.example.org/aichat", "http://chat.example.org/aichat", true},
        {"https://chat.example.org/aichat", "http://chat.example.org/aichat/", true},
        {"https://chat.example.org/aichat", "http://chat.example.org/aichat/history/7", true},
        {"https://chat.example.org/aichat", "https://chat.example.org:8443/aichat", true},
        {"https://chat.example.org/aichat", "HTTPS://Chat.Example.ORG/aichat", true},
        {"https://chat.example.org/aichat", "https://chat.example.org/aichat?lang=de#end", true},
        {"https://chat.example.org/aichat/", "https://chat.example.org/aichat", true},
        {"https://chat.example.org/aichat", "https://chat.example.org/aichatx", false},
        {"https://chat.example.org/aichat", "http://chat.example.org/aichatx", false},
        {"https://chat.example.org/aichat", "https://chat.example.org/support", false},
        {"https://chat.example.org/aichat", "http://chat.example.org/support", false},
        {"https://chat.example.org/aichat", "https://elsewhere.example/aichat", false},
        {"https://chat.example.org/aichat", "http://elsewhere.example/aichat", false},
        {"https://chat.example.org/aichat", "chat.example.org/aichat", false},
        {"https://chat.example.org/aichat", "//chat.example.org/aichat", false},
        {"https://chat.example.org/aichat", "ftp://chat.example.org/aichat", false},
        {"https://chat.example.org/aichat", "file:///aichat", false},
        {"https://chat.example.org/aichat", "http:/aichat", false},
        // Both hosts missing count as the same host.
        {"https:/aichat", "http:/aichat/history", true},
        {"https:/aichat", "https://chat.example.org/aichat", false},
    };
    // A path belongs to the chat page only when it equals the chat path or continues below it
    // after a slash, so "aichatx" is outside. A trailing slash on the chat address makes no
    // difference. Addresses without a scheme, scheme-relative addresses, and ftp or file addresses
    // never match.
    for (const auto& c : cases)
        EXPECT_EQ(AssistantWindowController::isChatPageURL(QUrl(c.url), QUrl(c.chat)), c.chatPage)
            << c.url << " against " << c.chat;
}

TEST(AssistantNavigation, NavigationDecisions)
{
    using Page = QWebEnginePage;
    const QUrl chat(QStringLiteral("https://chat.example.org/aichat"));
    struct Case {
        const char* name;
        const char* url;
        Page::NavigationType type;
        bool mainFrame;
        Policy policy;
    } cases[] = {
        {"no URL", "", Page::NavigationTypeLinkClicked, true, Policy::allow},
        {"no URL, typed", "", Page::NavigationTypeTyped, true, Policy::allow},
        {"frame on another host", "https://widgets.example/embed", Page::NavigationTypeOther, false, Policy::allow},
        {"frame link on another host", "https://widgets.example/embed", Page::NavigationTypeLinkClicked, false,
         Policy::allow},
        {"chat page loaded", "https://chat.example.org/aichat", Page::NavigationTypeTyped, true, Policy::allow},
        {"chat page over http", "http://chat.example.org/aichat", Page::NavigationTypeTyped, true, Policy::allow},
        {"link under the chat page", "https://chat.example.org/aichat/history/7", Page::NavigationTypeLinkClicked,
         true, Policy::allow},
        {"form on the chat page", "https://chat.example.org/aichat/send", Page::NavigationTypeFormSubmitted, true,
         Policy::allow},
        {"link elsewhere", "https://elsewhere.example/page", Page::NavigationTypeLinkClicked, true,
         Policy::cancelAndOpen},
        {"link to another path of the chat host", "https://chat.example.org/support", Page::NavigationTypeLinkClicked,
         true, Policy::cancelAndOpen},
        {"plain http link elsewhere", "http://elsewhere.example/", Page::NavigationTypeLinkClicked, true,
         Policy::cancelAndOpen},
        {"script load elsewhere", "https://elsewhere.example/page", Page::NavigationTypeOther, true, Policy::cancel},
        {"form elsewhere", "https://elsewhere.example/post", Page::NavigationTypeFormSubmitted, true, Policy::cancel},
        {"redirect elsewhere", "https://elsewhere.example/", Page::NavigationTypeRedirect, true, Policy::cancel},
        {"typed elsewhere", "https://elsewhere.example/", Page::NavigationTypeTyped, true, Policy::cancel},
        {"reload elsewhere", "https://elsewhere.example/", Page::NavigationTypeReload, true, Policy::cancel},
        {"back elsewhere", "https://elsewhere.example/", Page::NavigationTypeBackForward, true, Policy::cancel},
        {"clicked file link", "file:///etc/passwd", Page::NavigationTypeLinkClicked, true, Policy::cancel},
        {"clicked mail link", "mailto:someone@example.org", Page::NavigationTypeLinkClicked, true, Policy::cancel},
        {"clicked custom scheme", "varnelith-test://open?x=1", Page::NavigationTypeLinkClicked, true,
         Policy::cancel},
        {"clicked web link without host", "https:/nowhere", Page::NavigationTypeLinkClicked, true, Policy::cancel},
    };
    for (const auto& c : cases) {
        // An empty URL or a subframe is allowed whatever its host, and a main-frame request to the
        // chat page is allowed for any navigation type. A clicked link leaving the page becomes
        // cancelAndOpen only for a web address with a host, so file, mail, custom-scheme and
        // host-less links are cancelled. Typed, redirected, reloaded, back-or-forward, script and
        // form navigations that leave the page are cancelled too.
        const Policy policy = AssistantWindowController::navigationPolicy(QUrl(c.url), c.type, c.mainFrame, chat);
        EXPECT_EQ(policy, c.policy) << c.name << ": got " << policyName(policy);
    }
}

TEST(AssistantNavigation, OnlyWebAddressesLeaveForTheBrowser)
{
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://chat.example.org/aichat", true},
        {"http://elsewhere.example/", true},
        {"HTTP://Elsewhere.Example/", true},
        {"file:///home/user/.ssh/id_rsa", false},
        {"mailto:someone@example.org", false},
        {"varnelith-test://open", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"https:/nowhere", false},
        {"", false},
    };
    // opensExternally accepts only http or https, in any letter case, with a host. file, mail,
    // custom-scheme, script and about addresses, a host-less https address and an empty URL are
    // refused.
    for (const auto& c : cases)
        EXPECT_EQ(AssistantWindowController::opensExternally(QUrl(c.url)), c.opens) << c.url;
}
