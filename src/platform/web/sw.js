// The page's service worker: the page's files kept at hand, so that the page installs
// to a home screen and a reload works offline. The network comes first (a rebuilt page
// is taken at once); the kept copy answers when there is none.
const CACHE = 'speakertest-v1';
const FILES = ['./', 'index.html', 'index.js', 'index.wasm', 'pc437.woff', 'icon.svg', 'manifest.webmanifest'];

self.addEventListener('install', (e) => {
  // A file that this build lacks (the font, where it was not made) is left out.
  e.waitUntil(caches.open(CACHE).then((c) => Promise.all(FILES.map((f) => c.add(f).catch(() => {}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== location.origin) return;
  e.respondWith(fetch(req).then((res) => {
    if (res.ok) {
      const copy = res.clone();
      caches.open(CACHE).then((c) => c.put(req, copy));
    }
    return res;
  }).catch(() => caches.match(req, { ignoreSearch: true }).then((hit) => hit || Response.error())));
});
