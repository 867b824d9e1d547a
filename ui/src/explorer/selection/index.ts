export * from './model'
export * from './keyboard'
export * from './typeAhead'
export * from './marquee'
