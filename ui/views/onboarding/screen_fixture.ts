// Test fixture: mounts one onboarding screen inside a real router with the
// app's four paths, so the screens' navigations can be observed.
import { defineComponent, h, type Component } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { track_navigations } from '../shared/testing/navigations'

const Blank = defineComponent({ render: () => h('div', { class: 'blank' }) })

export interface Screen {
  wrapper: VueWrapper
  router: Router
  navigations_ended(): Promise<void>
}

export async function mount_screen(path: '/tenant' | '/login', view: Component): Promise<Screen> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Blank },
      { path: '/tenant', component: path === '/tenant' ? view : Blank },
      { path: '/login', component: path === '/login' ? view : Blank },
      { path: '/pos', component: Blank },
    ],
  })
  const navigations_ended = track_navigations(router)
  await router.push(path)
  await router.isReady()
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    global: { plugins: [router] },
    attachTo: document.body,
  })
  await flushPromises()
  return { wrapper, router, navigations_ended }
}

// Ends what the test started: the navigations under way, then the screen,
// whose timers go with it.
export async function unmount_screen(screen: Screen | undefined): Promise<void> {
  if (!screen) return
  await screen.navigations_ended()
  screen.wrapper.unmount()
  await flushPromises()
}

export { deferred } from '../shared/testing/deferred'
