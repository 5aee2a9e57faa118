// The component library in the application's own web engine (offscreen):
// dialogs, hydration after an in-place swap, the design's custom properties,
// and screenshots of every component kept as test artefacts.
#include "support/TestSupport.h"
#include "support/WebPageTesting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QWebEngineView>

using namespace WebPageTesting;

namespace {

// A site folder with the library installed as projects get it, and the test pages.
class LibrarySite {
public:
    // Copies every file of the installed assets folder under assets/, adds the library stylesheet
    // under the name corvanelle-blocks.css, and puts the test pages and their data at the site
    // root.
    LibrarySite()
    {
        const QDir assets(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets"));
        for (const QString& name : assets.entryList(QDir::Files))
            m_dir.write(QStringLiteral("assets/") + name, TestSupport::readFile(assets.filePath(name)));
        m_dir.write(QStringLiteral("assets/corvanelle-blocks.css"), TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/library.css")));
        const QString data = TestSupport::sourceDir() + QStringLiteral("/tests/ui/library/data/");
        for (const char* name : {"gallery.php", "gallery.json", "form.php"})
            m_dir.write(QLatin1String(name), TestSupport::readFile(data + QLatin1String(name)));
    }
    QString root() const { return m_dir.path(); }

private:
    // The temporary folder holds every served file; root() hands its path to the server.
    TestSupport::TempDir m_dir;
};

class CorvanelleLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(application(), nullptr); }
    // Members are built in declaration order, so site exists, with its files written, before
    // server is given its root.
    LibrarySite site;
    TestSupport::PhpServer server{site.root()};
    // Builds an address on the running server from a path that starts with a slash, such as
    // /form.php.
    QUrl url(const QString& path) const { return QUrl(server.baseUrl() + path); }
};

QString artefactDir()
{
    // Screenshots go under the build tree; mkpath creates any missing parents and does nothing if
    // the folder already exists.
    const QString dir = QStringLiteral(VARNELITH_BINARY_DIR) + QStringLiteral("/artifacts/library");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

TEST_F(CorvanelleLibrary, DrawerAndDialogOpenAsModalDialogs)
{
    QWebEnginePage page;
    // A finished load is not enough: waitFor holds until the library's script has set
    // window.Corvanelle.
    ASSERT_TRUE(load(page, url(QStringLiteral("/form.php"))));
    ASSERT_TRUE(waitFor(page, QStringLiteral("!!window.Corvanelle")));
    // The record-detail script opens the drawer's own element with showModal().
    const QString drawer = evaluate(page, QStringLiteral(R"((() => {
        const d = document.querySelector('[data-corva-id="orders-detail"]');
        const before = d.open;
        d.showModal();
        const style = getComputedStyle(d);
        const body = d.querySelector('.corva-dialog__body');
        const result = [d.tagName, before, d.open, style.position, style.right, !!body,
                        document.activeElement && d.contains(document.activeElement)].join('|');
        d.querySelector('[data-corva-close]').click();
        return result + '|' + d.open;
    })())")).toString();
    // The joined fields read: a DIALOG element, closed before, open after showModal, fixed to the
    // right edge, with a body, holding focus, and closed again by its close control.
    EXPECT_EQ(drawer.toStdString(), "DIALOG|false|true|fixed|0px|true|true|false");

    // Escape is dispatched by hand and d.close() runs after it, so the final false holds whether
    // or not the library reacts to the synthetic key; only the open state after the trigger click
    // depends on the library.
    const QString dialog = evaluate(page, QStringLiteral(R"((() => {
        const host = document.querySelector('[data-corva-id="confirm"]');
        const d = host.querySelector('dialog');
        host.querySelector('[data-corva-open]').click();
        const opened = d.open;
        document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));
        d.close();
        return [opened, d.open].join('|');
    })())")).toString();
    EXPECT_EQ(dialog.toStdString(), "true|false");
}

TEST_F(CorvanelleLibrary, HydrateRebindsASwappedSurface)
{
    QWebEnginePage page;
    ASSERT_TRUE(load(page, url(QStringLiteral("/form.php"))));
    // Two sort buttons in the grid head show the library has already decorated the page; the wait
    // after the swap checks the same count.
    ASSERT_TRUE(waitFor(page, QStringLiteral("!!window.Corvanelle && document.querySelectorAll('.corva-data-grid__sort').length === 2")));
    // The page's own scripts ran once: one action cell per row, a submit button.
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('tr[data-row-id] .corva-button--danger').length")).toInt(), 3);
    // After the page's scripts ran the add button is a submit button, while the raw markup reads
    // button, as __before shows below.
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('[data-corva-id=\"orders-add\"]').type")).toString(), QStringLiteral("submit"));

    // Swap as the preview does: fetch the page, replace the surface element, hydrate.
    // (runJavaScript does not wait for promises: the swap is polled for.)
    evaluate(page, QStringLiteral(R"((() => {
        window.__oldSurface = document.querySelector('.corva-surface');
        fetch(location.pathname).then(r => r.text()).then(html => {
            const fresh = new DOMParser().parseFromString(html, 'text/html').querySelector('.corva-surface');
            window.__before = fresh.querySelectorAll('.corva-button--danger').length + '/' + fresh.querySelector('[data-corva-id="orders-add"]').type;
            window.__oldSurface.replaceWith(fresh);
            window.Corvanelle.hydrate(fresh);
            window.__swapped = true;
        });
    })())"));
    // Polling both the flag and the sort count confirms the promise chain finished and hydrate
    // re-added the grid's sort buttons to the new surface.
    ASSERT_TRUE(waitFor(page, QStringLiteral("window.__swapped === true && document.querySelectorAll('.corva-data-grid__sort').length === 2")));
    // __before was read from the parsed markup before hydrate: no danger buttons and a plain
    // button type, so anything seen afterwards is hydrate's work.
    EXPECT_EQ(evaluate(page, QStringLiteral("window.__before")).toString(), QStringLiteral("0/button")) << "the swapped markup starts bare";

    const QString state = evaluate(page, QStringLiteral(R"((() => {
        const rows = document.querySelectorAll('tr[data-row-id]');
        const actions = document.querySelectorAll('tr[data-row-id] .corva-button--danger').length;
        const edits = document.querySelectorAll('tr[data-row-id] a[href*="corva_edit="]').length;
        const heads = document.querySelector('[data-corva-data-grid] thead tr').children.length;
        const submit = document.querySelector('[data-corva-id="orders-add"]').type;
        const tab = document.querySelectorAll('[data-corva-id="tabs"] [role=tab]')[1];
        tab.click();
        const panel = document.getElementById(tab.getAttribute('aria-controls')).classList.contains('is-active');
        return [rows.length, actions, edits, heads, submit, panel].join('|');
    })())")).toString();
    // Fields in order: three rows, one danger action and one edit link per row, three header
    // cells, the add button turned submit, and the second tab's panel active after a click on that
    // tab.
    EXPECT_EQ(state.toStdString(), "3|3|3|3|submit|true");

    // Hydrating the same element again adds nothing twice.
    evaluate(page, QStringLiteral("window.Corvanelle.hydrate(document.querySelector('.corva-surface'))"));
    // The counts stay at 3 and 2, so a second hydrate of the same element skips what it has
    // already bound.
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('tr[data-row-id] .corva-button--danger').length")).toInt(), 3);
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('.corva-data-grid__sort').length")).toInt(), 2);

    // The grid sorts on the client: Total descending after two clicks.
    const QString sorted = evaluate(page, QStringLiteral(R"((() => {
        const sort = document.querySelectorAll('.corva-data-grid__sort')[1];
        sort.click();
        sort.click();
        return Array.from(document.querySelectorAll('tr[data-grid-row]')).map(r => r.getAttribute('data-row-id')).join(',');
    })())")).toString();
    // Two clicks on the second sort button give descending order. The rows come out 1,2,3 only if
    // values compare as numbers, since compared as text 80 would rank above 1,200.
    EXPECT_EQ(sorted, QStringLiteral("1,2,3")) << "1,200 sorts above 80";
}

TEST_F(CorvanelleLibrary, DesignPropertiesAndThemeDriveComputedStyles)
{
    QWebEnginePage page;
    ASSERT_TRUE(load(page, url(QStringLiteral("/gallery.php?theme=light"))));
    // A page without a view draws no frames, so transitions would never finish.
    evaluate(page, QStringLiteral("document.head.insertAdjacentHTML('beforeend', '<style>*{transition:none!important}</style>')"));
    // Reads five computed values in one call: body background and text colour, the primary
    // button's background, the root block's row gap and a card's corner radius, joined by bars.
    const QString probe = QStringLiteral(R"((() => {
        const s = (sel, p) => getComputedStyle(document.querySelector(sel)).getPropertyValue(p).trim();
        return [s('body', 'background-color'), s('body', 'color'), s('.corva-button--primary', 'background-color'),
                s('[data-corva-id="root"]', 'row-gap'), s('.corva-card', 'border-top-left-radius')].join('|');
    })())");
    EXPECT_EQ(evaluate(page, probe).toString().toStdString(), "rgb(246, 247, 249)|rgb(21, 23, 28)|rgb(79, 70, 229)|32px|14px");

    // What the site's design settings write: plain :root properties win over the library's defaults.
    evaluate(page, QStringLiteral(R"((() => {
        const style = document.createElement('style');
        style.textContent = ':root{--corva-accent:#ff0000;--corva-space-7:3rem;--corva-radius-md:0.5rem;}';
        document.head.appendChild(style);
    })())"));
    // With the overrides the accent turns red, 3rem becomes 48px and 0.5rem becomes 8px at a 16px
    // root size, while background and text keep their light values.
    EXPECT_EQ(evaluate(page, probe).toString().toStdString(), "rgb(246, 247, 249)|rgb(21, 23, 28)|rgb(255, 0, 0)|48px|8px");

    // The theme switches on the data-theme attribute alone with no reload, so the overrides added
    // above are still in place.
    evaluate(page, QStringLiteral("document.documentElement.setAttribute('data-theme', 'dark')"));
    const QStringList dark = evaluate(page, probe).toString().split(QLatin1Char('|'));
    // Five fields must come back before indexing; only the first three are checked in dark.
    ASSERT_EQ(dark.size(), 5);
    EXPECT_EQ(dark[0], QStringLiteral("rgb(15, 17, 21)"));
    EXPECT_EQ(dark[1], QStringLiteral("rgb(236, 238, 242)"));
    EXPECT_EQ(dark[2], QStringLiteral("rgb(255, 0, 0)")) << "the site's accent still wins in dark";

    // A button colour hook of the design applies to primary buttons.
    evaluate(page, QStringLiteral(R"((() => {
        const style = document.createElement('style');
        style.textContent = '.corva-button--primary{--_button-bg:#00ff00;--_button-color:#000000;}';
        document.head.appendChild(style);
    })())"));
    // Reads backgroundColor directly rather than through the probe, to show the private
    // --_button-bg hook set on the class reaches the rendered colour.
    EXPECT_EQ(evaluate(page, QStringLiteral("getComputedStyle(document.querySelector('.corva-button--primary')).backgroundColor")).toString(),
              QStringLiteral("rgb(0, 255, 0)"));
}

TEST_F(CorvanelleLibrary, GalleryScreenshots)
{
    // Captured for people to look at; the test checks that something was drawn.
    struct Shot {
        const char* name;
        const char* query;
        int width;
        int height;
    } shots[] = {
        {"webengine-wide-light-1", "?theme=light&part=1", 1280, 2600},
        {"webengine-wide-light-2", "?theme=light&part=2", 1280, 2600},
        {"webengine-wide-dark-1", "?theme=dark&part=1", 1280, 2600},
        {"webengine-narrow-light-1", "?theme=light&part=1", 390, 3200},
        {"webengine-narrow-dark-2", "?theme=dark&part=2", 390, 3200},
        {"webengine-wide-liquid-1", "?theme=light&material=liquid&part=1", 1280, 1600},
    };
    const QString dir = artefactDir();
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        QWebEngineView view;
        // Each shot gets a fresh view at its own width and height, shown so the engine draws into
        // it.
        view.resize(shot.width, shot.height);
        view.show();
        ASSERT_TRUE(load(*view.page(), url(QStringLiteral("/gallery.php") + QLatin1String(shot.query))));
        // The result of waitFor is not asserted; a blank capture is caught by the colour count
        // below instead.
        waitFor(*view.page(), QStringLiteral("document.readyState === 'complete' && !!window.Corvanelle"));
        // A drawn page has more than a few colours in its top band.
        qsizetype colourCount = 0;
        const QImage image = grabDrawn(view, 400, &colourCount);
        const QString file = dir + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        // The file is saved before the blank check, so even a blank capture is kept for
        // inspection.
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        EXPECT_GT(colourCount, 4) << "blank capture " << file.toStdString();
    }

    // Debian's Chromium, when present, renders the same gallery for comparison.
    if (QFile::exists(QStringLiteral("/usr/bin/chromium"))) {
        // Both themes are rendered by the external browser at 1280 wide, beside the webengine-wide
        // captures.
        for (const char* theme : {"light", "dark"}) {
            const QString file = dir + QStringLiteral("/chromium-wide-%1.png").arg(QLatin1String(theme));
            // The browser's profile goes inside the site folder, so each run starts from a fresh
            // profile; stderr is reported if the exit code is not zero.
            const auto result = TestSupport::run(QStringLiteral("/usr/bin/chromium"),
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                 QStringLiteral("--user-data-dir=") + site.root() + QStringLiteral("/chromium-profile"),
                 QStringLiteral("--window-size=1280,3000"), QStringLiteral("--screenshot=") + file,
                 server.baseUrl() + QStringLiteral("/gallery.php?part=1&theme=") + QLatin1String(theme)});
            EXPECT_EQ(result.exitCode, 0) << result.err.constData();
            // A file above 10000 bytes is taken as a real render rather than an empty image.
            EXPECT_GT(QFileInfo(file).size(), 10000) << file.toStdString();
        }
    }
}
