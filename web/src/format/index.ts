export { formatFixed, formatCount, percentOf } from './numbers';
export { formatBytes, formatBytesAbout, splitBytes } from './bytes';
export { formatDate, formatDateTime } from './dates';
export { fileTypeOf } from './fileType';
export { dayToSeconds, secondsToDay } from './days';
